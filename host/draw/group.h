// Groups: a name the door is asked for that stands for several cookie files, each cookie
// drawn from one of them. A group is written `NAME: MEMBERS` (the option --group, the setting
// `group`), NAME and each member a cookie-file name of 1 to 8 characters:
//
//   ALL: JOKES WISDOM LINUX           every cookie of the members alike: a member by its
//                                     cookie count, which its index's size tells
//   MIX: JOKES 30% WISDOM 70%         each member by its share, a whole percent after it
//   MIX: JOKES 30% WISDOM LINUX       the members without a share split what the shares
//                                     leave by their cookie counts
//   EACH: equal JOKES WISDOM          each member alike, whatever its size
//
// Names are compared without regard to case. A member that cannot be shown in a run (its
// files missing, its index empty or stale, a rated file the caller may not see) is passed
// over, and what it would have had goes to the others.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/cookie_format.h"

inline constexpr size_t kMostMembers = 64;
inline constexpr size_t kMostGroups = 32;
inline constexpr size_t kNameBufferSize = kLongestName + 1;

enum class GroupRule : uint8_t {
  kByCount,  // every cookie alike
  kByShare,  // shares, the rest by count
  kEqual,    // every member alike
};

struct GroupMember {
  char name[kNameBufferSize];  // as written
  int32_t share;               // whole percent, 1 to 100; 0 when none is given
};

struct CookieGroup {
  char name[kNameBufferSize];  // as written
  GroupRule rule;
  uint16_t count;
  GroupMember member[kMostMembers];
  uint8_t source;  // where it was given (group_table_put); a later source replaces it
};

// The groups of a run.
struct GroupTable {
  uint16_t count;
  CookieGroup group[kMostGroups];
};

// True when `name` (zero-terminated) may name a cookie file or a group: 1 to 8 characters,
// none a blank, control byte, '/', '\\', ':' or '%', not beginning with '.'.
bool is_cookie_name(const char* name);

// `length` bytes of `word` as a message shows them: at most `limit` (up to kLongestShown), a
// control byte as '?', so that the message stays one line of text whatever was given. The
// text lasts until the next call but one.
inline constexpr size_t kLongestShown = 80;
const char* word_shown(const char* word, size_t length, size_t limit);

// Reads `text`, `NAME: MEMBERS`, into *group. Returns false with `message` filled (what is
// wrong, without the place: the caller names the option or FILE:LINE) for a NAME or member of
// no or more than 8 characters or with a character no name takes, no members or more than
// kMostMembers, a member named twice, the group among its own members, a share that is not a
// whole percent from 1 to 100 or follows no member, `equal` with shares, shares over 100%,
// shares of 100% with members left without one, or shares under 100% with no member left to
// take the rest.
bool parse_group(const char* text, CookieGroup* group, char* message, size_t message_size);

// True when `text`, a group as parse_group reads it, is the group of `name` (without regard
// to case): only its NAME is looked at, so that of a run's groups only the one the door asks
// for need be read.
bool group_text_names(const char* text, const char* name);

// Puts `group` into the table, given from `source` (the settings file 0, the command line 1):
// a group of its name from an earlier source is replaced, one from the same source refuses
// it. Also refused: a full table, and a group whose member is another group or that is a
// member of another group (a member is a cookie file). Returns false with `message` filled.
bool group_table_put(GroupTable* table, const CookieGroup& group, uint8_t source,
                     char* message, size_t message_size);

// The group named `name` (without regard to case), or null.
const CookieGroup* find_group(const GroupTable* table, const char* name);

// What each member weighs in a draw from `group`, relative to the others: weight[i] for
// member i, 0 for one that cannot be shown (`usable[i]` false). `records[i]` is member i's
// cookie count (by the group's rule the count of its cookies still to come, for a deck).
// Returns the sum of the weights; 0 when no member can be shown.
double group_weights(const CookieGroup& group, const uint64_t* records, const bool* usable,
                     double* weight);
