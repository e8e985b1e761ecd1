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
      {"verylongname.aph", "VeryLongName.APH", true},    // fields are not cut to 8 characters
      {"verylongnamx.aph", "verylongname.aph", false},   // so the ninth and later count
      {"x.aphx", "x.aphy", false},              // nor extensions to 3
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
