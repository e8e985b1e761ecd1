// Rated cookie files: files the sysop names (the setting `rated`), shown only to a caller
// whose security level, as the drop file tells it, is at least the level `rated-level`
// names. Below it, a rated file asked for by name is not there for the caller (the door
// falls back to its default cookie file), and in a group it is left out. A caller whose
// level is not known (no drop file: a login shell) sees rated files only when the level
// is 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/draw/group.h"

inline constexpr size_t kMostRated = 64;
// The level of a sysop as BBSDEV.DRP names one ("sysop"): above every number.
inline constexpr int64_t kSysopLevel = INT64_MAX;

struct RatedFiles {
  uint16_t count;
  char name[kMostRated][kNameBufferSize];
  bool level_given;
  int32_t level;  // rated-level, when level_given
};

// A caller's security level.
struct CallerLevel {
  bool known;
  int64_t level;  // when known: the drop file's number, or kSysopLevel
};

// Reads the names of `text`, separated by blanks, into *rated, after those it holds. Returns
// false with `message` filled for a name of no or more than 8 characters or with a character
// no name takes (is_cookie_name), or more than kMostRated names.
bool parse_rated(const char* text, RatedFiles* rated, char* message, size_t message_size);

// True when `name` is one of the rated files (without regard to case).
bool is_rated(const RatedFiles* rated, const char* name);

// True when the caller of `level` may be shown the cookie file `name`: it is not rated, or
// the caller's level is at least the rated level (a level not known only when that is 0).
bool rated_shown(const RatedFiles* rated, const char* name, CallerLevel level);

// Reads a drop file's security level: a number from 0, or, when `sysop_word` is set, the word
// "sysop" in any case. Returns false (level not known) for anything else.
bool parse_caller_level(const char* text, size_t length, bool sysop_word, CallerLevel* level);
