#include "host/draw/caller.h"

#include <cstdio>
#include <cstring>

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

void set_key(Caller* caller, CallerFrom from, const char* value) {
  caller->from = from;
  snprintf(caller->key, sizeof caller->key, "%s", value);
}

// True when `value` is a whole number (digits alone, blanks around them).
bool is_number(const char* value) {
  while (is_blank(*value)) ++value;
  if (*value < '0' || *value > '9') return false;
  while (*value >= '0' && *value <= '9') ++value;
  while (is_blank(*value)) ++value;
  return *value == '\0';
}

}  // namespace

bool names_nobody(const char* value) {
  if (value == nullptr) return true;
  while (is_blank(*value)) ++value;
  if (*value == '\0') return true;
  if (!is_number(value)) return false;
  while (*value == '0') ++value;
  size_t digits = 0;
  while (value[digits] >= '0' && value[digits] <= '9') ++digits;
  return digits == 0 || (digits == 6 && strncmp(value, "999999", 6) == 0);
}

Caller decide_caller(const CallerFacts& facts) {
  Caller caller = {};
  const char* format = facts.drop_format != nullptr ? facts.drop_format : "the drop file";
  if (facts.option != nullptr) {
    if (names_nobody(facts.option)) {
      snprintf(caller.why, sizeof caller.why, "--caller names nobody");
      return caller;
    }
    set_key(&caller, CallerFrom::kOption, facts.option);
    snprintf(caller.why, sizeof caller.why, "the caller named by --caller");
    return caller;
  }
  if (!facts.drop_file) {
    char uid[24];
    snprintf(uid, sizeof uid, "%u", static_cast<unsigned>(facts.login_uid));
    set_key(&caller, CallerFrom::kLogin, uid);
    snprintf(caller.why, sizeof caller.why, "the login user");
    return caller;
  }
  if (facts.user_key != nullptr) {
    if (names_nobody(facts.user_key)) {
      snprintf(caller.why, sizeof caller.why, "%s line 5, the user key, names nobody", format);
      return caller;
    }
    set_key(&caller, CallerFrom::kUserKey, facts.user_key);
    snprintf(caller.why, sizeof caller.why, "the caller of %s line 5, the user key", format);
    return caller;
  }
  if (facts.user_number != nullptr && is_number(facts.user_number)) {
    if (names_nobody(facts.user_number)) {
      snprintf(caller.why, sizeof caller.why, "%s line %d, the user number, names nobody",
               format, facts.user_number_line);
      return caller;
    }
    // "0042" and "42" are one user.
    const char* digits = facts.user_number;
    while (is_blank(*digits) || *digits == '0') ++digits;
    char number[kCallerKeySize];
    size_t n = 0;
    while (digits[n] >= '0' && digits[n] <= '9' && n + 1 < sizeof number) {
      number[n] = digits[n];
      ++n;
    }
    number[n] = '\0';
    set_key(&caller, CallerFrom::kUserNumber, number);
    snprintf(caller.why, sizeof caller.why, "the caller of %s line %d, the user number",
             format, facts.user_number_line);
    return caller;
  }
  const char* name = facts.real_name;
  if (names_nobody(name)) name = facts.alias;
  if (names_nobody(name)) {
    snprintf(caller.why, sizeof caller.why, "%s names no user number and no caller's name",
             format);
    return caller;
  }
  set_key(&caller, CallerFrom::kName, name);
  snprintf(caller.why, sizeof caller.why, "the caller named in %s (no user number)", format);
  return caller;
}

uint64_t caller_hash(const HashKey& key, const Caller& caller) {
  // A login user's number is no board's user number.
  char text[kCallerKeySize + 8];
  const int length = snprintf(text, sizeof text, "%s%c%s",
                              caller.from == CallerFrom::kLogin ? "login" : "board", '\0',
                              caller.key);
  return keyed_hash(key, text, static_cast<size_t>(length));
}
