#include "dos/wildcard.h"

#include <gtest/gtest.h>

TEST(DosNameMatches, Table) {
  struct Case {
    const char* pattern;
    const char* name;
    bool expected;
  } cases[] = {
      {"jokes.aph", "Jokes.Aph", true},         // letters compare without regard to case
      {"JOKES.APH", "jokes.aph", true},         // in both directions
      {"jokes.aph", "jokes.aph.bak", false},    // the extension is what follows the last '.'
      {"jokes.aph", "jokes.aphx", false},       // an extension is not a prefix match
      {"jokes.aph", "joke.aph", false},         // nor is a base
      {"*.aph", "JOKES.APH", true},             // '*' takes the whole base
      {"*.aph", "a.b.aph", true},               // the base keeps its inner dots
      {"*.aph", "jokes", false},                // no '.' means an empty extension
      {"*.aph", "jokes.txt", false},            // the extension must match as well
      {"*", "jokes", true},                     // '*' with no extension: names without one
      {"*", "jokes.aph", false},                // ... and only those
      {"*.*", "jokes", true},                   // '*' matches an empty extension
      {"*.*", "a.b.c", true},                   // and everything else
      {"jok??", "jok", true},                   // '?' matches none at the end of the field
      {"jok??", "joke", true},                  // one '?' used, one matching nothing
      {"jok??", "jokes", true},                 // each '?' one character
      {"jok??", "jokers", false},               // but never more than one
      {"j?k", "jk", false},                     // '?' matches none only at the end
      {"j?kes", "jokes", true},                 // '?' in the middle matches one character
      {"j*x", "jokes", true},                   // what follows '*' in a field is ignored
      {"j*x.aph", "j.aph", true},               // '*' also matches nothing
      {"j*x.aph", "kokes.aph", false},          // what precedes '*' must still match
      {"*.a?h", "x.APH", true},                 // '?' and case folding in the extension
      {"*.ap?", "x.ap", true},                  // '?' matches none at the end of an extension
      {"*.a*", "x.aphorisms", true},            // '*' in the extension
      // As DOS reads a pattern: its base counts to 8 bytes, its extension to 3.
      {"abcdefghi.aph", "ABCDEFGH.APH", true},  // a ninth character of the base is dropped
      {"abcdefghijkl", "abcdefgh", true},       // and every later one, without an extension
      {"abcdefgh.aphx", "abcdefgh.aph", true},  // a fourth of the extension too
      {"x.aphx", "x.aphy", false},              // which leaves "aph", no match for "aphy"
      {"abcdefgh?.aph", "abcdefgh.aph", true},  // a '?' past the eighth is dropped
      {"abcdefghij*.aph", "ABCDEFGH.APH", true},        // and a '*'...
      {"abcdefghij*.aph", "abcdefghijk.aph", false},    // ... so it matches no longer name
      {"abcdefg*.aph", "abcdefghijk.aph", true},        // a '*' within the eight does
      {"ab\xC3\xA9" "cdefg.aph", "ab\xC3\xA9" "cdef.aph", true},  // bytes count, not characters
      // A name's fields keep their full length: the pattern cut to 8 finds no longer name.
      {"verylongname.aph", "VeryLongName.APH", false},
      {"verylongname.aph", "VERYLONG.APH", true},  // but the name of its first 8 characters
      {"*.aph", "VeryLongName.APH", true},      // a longer name is found by a wildcard
      {"very*.aph", "VeryLongName.APH", true},
      {"\xE9t\xE9.aph", "\xE9T\xE9.APH", true},  // bytes from 0x80 up compare exactly...
      {"\xE9.aph", "\xC9.aph", false},          // ... and are never folded
      {"jokes.", "jokes", true},                // a trailing '.' leaves an empty extension
      {"jokes", "jokes.", true},                // on either side
      {"", "jokes", false},                     // an empty pattern matches no real name
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos_name_matches(c.pattern, c.name), c.expected)
        << "pattern \"" << c.pattern << "\" name \"" << c.name << "\"";
  }
}

TEST(DosPatternAsRead, CutsAsTheMatchDoes) {
  struct Case {
    const char* pattern;
    bool cut;
    const char* read;
  } cases[] = {
      {"jokes.aph", false, "jokes.aph"},          // an 8.3 pattern is read whole
      {"abcdefgh.aph", false, "abcdefgh.aph"},    // 8 is the most that stays
      {"abcdefghi.aph", true, "abcdefgh.aph"},    // the base cut
      {"x.aphx", true, "x.aph"},                  // the extension cut
      {"verylongname", true, "verylong"},         // no '.', none added
      {"*.*", false, "*.*"},
  };
  for (const Case& c : cases) {
    char read[32];
    dos_pattern_as_read(c.pattern, read, sizeof read);
    EXPECT_EQ(dos_pattern_is_cut(c.pattern), c.cut) << c.pattern;
    EXPECT_STREQ(read, c.read) << c.pattern;
  }
}
