// Finding a DOS name on a file system that tells case apart.
//
// A name is found as the entry of its directory spelled exactly so, or else as the first
// entry, in directory order, that equals it without regard to the case of its ASCII
// letters.
//
// The index of a cookie file, "<name>.IDX", is found by a rule of its own, since vridx
// spells the name as the cookie file's name stands and the door as its caller typed it: of
// the entries equal to it without regard to case, the first in byte order, however the
// name was spelled ("JOKES.IDX" before "Jokes.idx" before "jokes.idx"). doorhost opens a
// door's index by this rule and vridx picks by it the index that it replaces, so that the
// door reads the very file that vridx wrote, whichever cookie file of the name, in
// whichever case, was indexed.
#pragma once

#include <climits>
#include <cstddef>

// An ASCII letter in lower case, any other byte as it is: file names are bytes, and the
// locale must not decide what is equal.
inline char dos_fold(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

// True when `a` and `b` are one name in some case of their ASCII letters; other bytes must
// be equal.
bool dos_names_equal(const char* a, const char* b);

// True when `name` ends in the index's extension, ".IDX", in any case.
bool dos_is_index_name(const char* name);

// The choice among the entries of one directory for a wanted name.
struct NameChoice {
  const char* wanted;
  bool index;   // the wanted name is an index's: the first in byte order wins
  bool found;   // an entry equals `wanted` without regard to case
  bool exact;   // the chosen entry is spelled exactly as wanted: no later entry wins
  char chosen[NAME_MAX + 1];  // the entry chosen so far; meaningful once `found`
};

// Starts the choice for `wanted`, by the index's rule when it is an index's name.
void name_choice_start(NameChoice* c, const char* wanted);

// Whether the entry `name`, offered after `chosen` (null: none offered before), wins the
// choice for `wanted`, an index's name when `index`: both equal `wanted` without regard to
// case, as the caller has made sure. The rule name_choice_offer chooses by.
bool name_choice_wins(const char* wanted, bool index, const char* chosen, const char* name);

// Offers the entry `name`, entries being offered in directory order. Returns true when the
// entry equals the wanted name without regard to case, whether or not it is the one chosen;
// once c->exact is set, later entries change nothing.
bool name_choice_offer(NameChoice* c, const char* name);

