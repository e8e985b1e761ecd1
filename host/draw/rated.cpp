/*
 * Decides whether a caller may see a cookie file. The list filled by parse_rated is searched by
 * is_rated, and rated_shown weighs a match against the level that parse_caller_level read.
 */
#include "host/draw/rated.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "dos/name_case.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool parse_rated(const char* text, RatedFiles* rated, char* message, size_t message_size) {
  const char* p = text;
  for (;;) {
    while (is_blank(*p)) ++p;
    if (*p == '\0') return true;
    const char* start = p;
    while (*p != '\0' && !is_blank(*p)) ++p;
    const size_t length = static_cast<size_t>(p - start);
    // Checked before the copy, since the slot has a fixed size.
    if (length > kLongestName) {
      snprintf(message, message_size, "rated file '%s' is longer than %zu characters",
               word_shown(start, length, 64), kLongestName);
      return false;
    }
    if (rated->count == kMostRated) {
      snprintf(message, message_size, "more than %zu rated files", kMostRated);
      return false;
    }
    // The name is built in the first free slot, which counts only once `count` moves past it; a
    // refused name is therefore never in the list, though names accepted before it stay.
    char* name = rated->name[rated->count];
    memcpy(name, start, length);
    name[length] = '\0';
    if (!is_cookie_name(name)) {
      snprintf(message, message_size, "rated file '%s' holds a character no name takes",
               word_shown(name, length, 64));
      return false;
    }
    // is_rated looks only below `count`, so the new name is not compared with itself; a repeat in
    // another case adds nothing.
    if (!is_rated(rated, name)) ++rated->count;
  }
}

bool is_rated(const RatedFiles* rated, const char* name) {
  for (uint16_t i = 0; i < rated->count; ++i) {
    if (dos_names_equal(rated->name[i], name)) return true;
  }
  return false;
}

bool rated_shown(const RatedFiles* rated, const char* name, CallerLevel level) {
  if (!is_rated(rated, name)) return true;
  // Without a given level the bound is 0, which lets everyone through, even a caller whose level
  // is not known.
  const int64_t lowest = rated->level_given ? rated->level : 0;
  if (lowest <= 0) return true;
  return level.known && level.level >= lowest;
}

bool parse_caller_level(const char* text, size_t length, bool sysop_word, CallerLevel* level) {
  *level = CallerLevel{};
  if (sysop_word && length == 5 && strncasecmp(text, "sysop", 5) == 0) {
    *level = {true, kSysopLevel};
    return true;
  }
  // Eighteen digits stay below 10^18, so `value` cannot overflow or reach kSysopLevel.
  if (length == 0 || length > 18) return false;
  int64_t value = 0;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  *level = {true, value};
  return true;
}
