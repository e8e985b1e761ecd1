/*
 * Turns the written form of a group into a checked record, keeps such records in a table by name,
 * and works out how a draw divides among the members. Text enters through parse_group, which
 * answers from a one-entry memory or has read_group cut it into words, check each name and share
 * as it comes, and then judge the sum of the shares. group_table_put checks a group against those
 * already held, and group_weights turns rule, shares and record counts into relative numbers. The
 * memory and the buffers of word_shown are static and unlocked, so one thread at a time may use
 * them.
 */
#include "host/draw/group.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "dos/name_case.h"

namespace {

// Only these two part words: a CR or LF stays in its word, and the name check then refuses it.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The next word of `*at`, its length in *length; *at moves past it. Returns null at the end.
const char* next_word(const char** at, size_t* length) {
  const char* p = *at;
  while (is_blank(*p)) ++p;
  if (*p == '\0') {
    *at = p;
    return nullptr;
  }
  const char* start = p;
  while (*p != '\0' && !is_blank(*p)) ++p;
  *length = static_cast<size_t>(p - start);
  *at = p;
  return start;
}

// A name of 1 to 8 bytes in lower case packed into one number, its end marked by a byte
// past the name: two names are one without regard to case when their numbers are equal.
uint64_t packed_name(const char* name) {
  // Each byte takes its own 8 bits, the first lowest, so kLongestName must not pass 8: a ninth
  // byte would be shifted by 64, which is undefined. Shorter names leave the upper bytes zero, and
  // no name holds a zero byte, so "AB" and "ABC" cannot give one number.
  uint64_t packed = 0;
  size_t i = 0;
  for (; i < kLongestName && name[i] != '\0'; ++i) {
    packed |= static_cast<uint64_t>(static_cast<unsigned char>(dos_fold(name[i]))) << (8 * i);
  }
  return packed;
}

// The bytes a cookie-file name may hold, a bit each: none a blank, control byte, DEL, '/',
// '\\', ':' or '%'.
constexpr struct NameChars {
  uint64_t bits[4];
  constexpr NameChars() : bits{} {
    for (unsigned c = 0; c < 256; ++c) {
      // ':' is byte 58, so bit 58 of word 0 stays clear; bytes from 0x80 up fall in words 2 and 3
      // and are all allowed.
      if (c > ' ' && c != 0x7F && c != '/' && c != '\\' && c != ':' && c != '%') {
        bits[c / 64] |= uint64_t{1} << (c % 64);
      }
    }
  }
} kNameChars;

bool is_name_char(unsigned char c) { return (kNameChars.bits[c / 64] >> (c % 64) & 1u) != 0; }

// Copies a name of `length` bytes into out when it is one (is_cookie_name); else fills
// `message`, naming it as `what` ("group", "member").
bool take_name(const char* text, size_t length, const char* what, char* out, char* message,
               size_t message_size) {
  if (length == 0) {
    snprintf(message, message_size, "no %s name", what);
    return false;
  }
  // Must come before the copy: out has room for kLongestName bytes and the closing zero.
  if (length > kLongestName) {
    snprintf(message, message_size, "%s name '%s' is longer than %zu characters", what,
             word_shown(text, length, 64), kLongestName);
    return false;
  }
  memcpy(out, text, length);
  out[length] = '\0';
  if (!is_cookie_name(out)) {
    snprintf(message, message_size, "%s name '%s' holds a character no cookie-file name takes",
             what, word_shown(out, length, 64));
    return false;
  }
  return true;
}

// A share word: digits and '%'. Returns false when the word is none (no '%' at its end).
bool is_share_word(const char* word, size_t length) {
  // Looks at the last byte only, so "x%" counts as a share and take_share refuses it as a bad one.
  // No member is lost by this, since '%' is in no name.
  return length > 0 && word[length - 1] == '%';
}

bool take_share(const char* word, size_t length, int32_t* share, char* message,
                size_t message_size) {
  int32_t value = 0;
  bool digits = length > 1;
  for (size_t i = 0; i + 1 < length && digits; ++i) {
    // The bound stops a long run of digits before value can overflow: "99999%" reaches 9999 and is
    // refused at the fifth digit.
    if (word[i] < '0' || word[i] > '9' || value > 1000) {
      digits = false;
    } else {
      value = value * 10 + (word[i] - '0');
    }
  }
  // Zero has to be refused, because a share of 0 in GroupMember means that none was given.
  if (!digits || value < 1 || value > 100) {
    snprintf(message, message_size, "share '%s' is no whole percent from 1%% to 100%%",
             word_shown(word, length, 16));
    return false;
  }
  *share = value;
  return true;
}

}  // namespace

const char* word_shown(const char* word, size_t length, size_t limit) {
  static char text[2][kLongestShown + 1];
  static int turn = 0;
  // Changes buffer at each call, so that one message can take two shown words as arguments.
  char* out = text[turn ^= 1];
  if (limit > kLongestShown) limit = kLongestShown;
  if (length > limit) length = limit;
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(word[i]);
    out[i] = c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
  }
  out[length] = '\0';
  return out;
}

bool is_cookie_name(const char* name) {
  if (name[0] == '\0' || name[0] == '.') return false;
  size_t length = 0;
  for (; name[length] != '\0'; ++length) {
    // The length test fires only on a ninth nonzero byte; a name of exactly 8 meets its zero first
    // and passes.
    if (length == kLongestName || !is_name_char(static_cast<unsigned char>(name[length]))) {
      return false;
    }
  }
  return true;
}

namespace {

// The group `text` gives, or false with `message` saying why (parse_group without its
// memory of the last text).
bool read_group(const char* text, CookieGroup* group, char* message, size_t message_size) {
  *group = CookieGroup{};
  const char* colon = strchr(text, ':');
  if (colon == nullptr) {
    snprintf(message, message_size, "no ':' in '%s': a group is NAME: MEMBERS",
             word_shown(text, strlen(text), 80));
    return false;
  }
  const char* name = text;
  while (is_blank(*name)) ++name;
  // Skipping blanks stops at the colon at the latest, so this cannot go negative; for " : A" it is
  // 0 and take_name reports that there is no name.
  size_t name_length = static_cast<size_t>(colon - name);
  while (name_length > 0 && is_blank(name[name_length - 1])) --name_length;
  if (!take_name(name, name_length, "group", group->name, message, message_size)) return false;

  const char* at = colon + 1;
  size_t length = 0;
  bool equal = false;
  uint64_t packed[kMostMembers];
  bool shares = false;
  int32_t total = 0;
  for (const char* word = next_word(&at, &length); word != nullptr;
       word = next_word(&at, &length)) {
    // "equal" is a keyword only as the first word after the colon. Later it is an ordinary member
    // name: "EACH: equal EQUAL" has one member, EQUAL.
    if (group->count == 0 && !equal && length == 5 && strncasecmp(word, "equal", 5) == 0) {
      equal = true;
      continue;
    }
    if (is_share_word(word, length)) {
      // The count is tested first, since member[count - 1] would lie outside the array at count 0.
      // A share already set means two in a row, as in "JOKES 30% 20%".
      if (group->count == 0 || group->member[group->count - 1].share != 0) {
        snprintf(message, message_size, "share '%s' follows no member",
                 word_shown(word, length, 16));
        return false;
      }
      if (equal) {
        snprintf(message, message_size,
                 "equal gives every member the same share: it takes no share '%s'",
                 word_shown(word, length, 16));
        return false;
      }
      int32_t share = 0;
      if (!take_share(word, length, &share, message, message_size)) return false;
      group->member[group->count - 1].share = share;
      total += share;
      shares = true;
      continue;
    }
    if (group->count == kMostMembers) {
      snprintf(message, message_size, "group %s has more than %zu members", group->name,
               kMostMembers);
      return false;
    }
    // The name goes into the slot past the last member, which joins the group only when count is
    // raised below; its share is still 0 from the reset at the top.
    GroupMember* member = &group->member[group->count];
    if (!take_name(word, length, "member", member->name, message, message_size)) return false;
    if (dos_names_equal(member->name, group->name)) {
      snprintf(message, message_size, "group %s is among its own members", group->name);
      return false;
    }
    // Names of up to 8 characters compare as numbers, their letters in one case.
    packed[group->count] = packed_name(member->name);
    for (uint16_t i = 0; i < group->count; ++i) {
      if (packed[i] == packed[group->count]) {
        snprintf(message, message_size, "member %s is named twice", member->name);
        return false;
      }
    }
    ++group->count;
  }
  if (group->count == 0) {
    snprintf(message, message_size, "group %s has no members", group->name);
    return false;
  }
  // equal and shares cannot both be set here, for the loop refuses a share after equal. One share
  // is enough for kByShare, as in "M: A 1% B".
  group->rule = equal ? GroupRule::kEqual : shares ? GroupRule::kByShare : GroupRule::kByCount;
  if (!shares) return true;
  uint16_t without = 0;
  for (uint16_t i = 0; i < group->count; ++i) {
    if (group->member[i].share == 0) ++without;
  }
  // The three checks leave two valid cases: exactly 100 with a share for every member, or less
  // than 100 with at least one member to take the rest. Two members at 30% each fail the last
  // check, with 40% unclaimed.
  if (total > 100) {
    snprintf(message, message_size, "the shares of group %s add up to %d%%, over 100%%",
             group->name, total);
    return false;
  }
  if (total == 100 && without > 0) {
    snprintf(message, message_size,
             "the shares of group %s add up to 100%%, leaving nothing for %u member%s without "
             "a share",
             group->name, static_cast<unsigned>(without), without == 1 ? "" : "s");
    return false;
  }
  if (total < 100 && without == 0) {
    snprintf(message, message_size,
             "the shares of group %s add up to %d%%, and no member without a share is left to "
             "take the other %d%%",
             group->name, total, 100 - total);
    return false;
  }
  return true;
}

// The text a group was read from last, and the group: a run reads each group's text when
// the option is taken, and the asked one's again when the door asks for it.
struct LastGroup {
  bool held;
  char text[2048];
  CookieGroup group;
};
LastGroup last_group;

}  // namespace

bool parse_group(const char* text, CookieGroup* group, char* message, size_t message_size) {
  // The text must match byte for byte, case and blanks included. Only groups read without error
  // are held, so a hit needs no checking and leaves message untouched.
  if (last_group.held && strcmp(text, last_group.text) == 0) {
    *group = last_group.group;
    return true;
  }
  if (!read_group(text, group, message, message_size)) return false;
  const size_t length = strlen(text);
  // A text of 2047 bytes is the longest that fits with its zero. A longer one is still parsed, but
  // it empties the memory and is read afresh each time.
  last_group.held = length < sizeof last_group.text;
  if (last_group.held) {
    memcpy(last_group.text, text, length + 1);
    last_group.group = *group;
  }
  return true;
}

bool group_text_names(const char* text, const char* name) {
  const char* colon = strchr(text, ':');
  if (colon == nullptr) return false;
  while (is_blank(*text)) ++text;
  size_t length = static_cast<size_t>(colon - text);
  while (length > 0 && is_blank(text[length - 1])) --length;
  if (length != strlen(name)) return false;
  for (size_t i = 0; i < length; ++i) {
    if (dos_fold(text[i]) != dos_fold(name[i])) return false;
  }
  return true;
}

bool group_table_put(GroupTable* table, const CookieGroup& group, uint8_t source,
                     char* message, size_t message_size) {
  // Nothing in the table changes until the whole scan has passed, so a refused group leaves it as
  // it was.
  CookieGroup* slot = nullptr;
  for (uint16_t g = 0; g < table->count; ++g) {
    CookieGroup* other = &table->group[g];
    if (dos_names_equal(other->name, group.name)) {
      // Sources are compared for equality, not rank, so the order of calls decides which one
      // stays: the settings file's groups have to be put before the command line's.
      if (other->source == source) {
        snprintf(message, message_size, "group %s is given twice", group.name);
        return false;
      }
      // The group to be replaced skips the member checks, since its old members are about to go;
      // the scan goes on because the new group must still agree with the others.
      slot = other;
      continue;
    }
    for (uint16_t i = 0; i < other->count; ++i) {
      if (dos_names_equal(other->member[i].name, group.name)) {
        snprintf(message, message_size,
                 "group %s is a member of group %s: a group's members are cookie files",
                 group.name, other->name);
        return false;
      }
    }
    for (uint16_t i = 0; i < group.count; ++i) {
      if (dos_names_equal(group.member[i].name, other->name)) {
        snprintf(message, message_size,
                 "member %s of group %s is a group: a group's members are cookie files",
                 group.member[i].name, group.name);
        return false;
      }
    }
  }
  if (slot == nullptr) {
    if (table->count == kMostGroups) {
      snprintf(message, message_size, "more than %zu groups", kMostGroups);
      return false;
    }
    slot = &table->group[table->count++];
  }
  *slot = group;
  // Set after the copy, which brings the group's own source value with it.
  slot->source = source;
  return true;
}

const CookieGroup* find_group(const GroupTable* table, const char* name) {
  for (uint16_t g = 0; g < table->count; ++g) {
    if (dos_names_equal(table->group[g].name, name)) return &table->group[g];
  }
  return nullptr;
}

double group_weights(const CookieGroup& group, const uint64_t* records, const bool* usable,
                     double* weight) {
  double total = 0;
  // The share the members without one split, and the cookies they split it by.
  double left = 100;
  // Shares of members that cannot be shown still come off left, but their cookies are not counted
  // here. With A at 30%, and B and C of 10 and 30 cookies, left is 70 and the count 40: B weighs
  // 17.5 and C 52.5. Without A the total is 70, so they draw 1/4 and 3/4.
  double unshared_records = 0;
  for (uint16_t i = 0; i < group.count; ++i) {
    left -= group.member[i].share;
    if (usable[i] && group.member[i].share == 0) {
      unshared_records += static_cast<double>(records[i]);
    }
  }
  for (uint16_t i = 0; i < group.count; ++i) {
    double w = 0;
    if (usable[i]) {
      switch (group.rule) {
        case GroupRule::kByCount:
          w = static_cast<double>(records[i]);
          break;
        case GroupRule::kEqual:
          w = records[i] > 0 ? 1 : 0;
          break;
        case GroupRule::kByShare:
          if (group.member[i].share != 0) {
            w = records[i] > 0 ? group.member[i].share : 0;
          } else if (unshared_records > 0) {
            // The test above keeps the division defined; when the count is 0 these members stay at
            // 0 and the shares alone make up the total.
            w = left * static_cast<double>(records[i]) / unshared_records;
          }
          break;
      }
    }
    weight[i] = w;
    total += w;
  }
  // The total is not scaled to 100, and it is also 0 when the usable members hold no cookies, so a
  // caller must test it before dividing by it.
  return total;
}
