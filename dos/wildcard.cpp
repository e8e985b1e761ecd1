#include "dos/wildcard.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "dos/name_case.h"

namespace {

// A piece of a name or pattern: [begin, begin + length).
struct Field {
  const char* begin;
  size_t length;
};

void split_at_last_dot(const char* text, Field* base, Field* extension) {
  const char* dot = strrchr(text, '.');
  if (dot == nullptr) {
    *base = {text, strlen(text)};
    *extension = {text + base->length, 0};
    return;
  }
  *base = {text, static_cast<size_t>(dot - text)};
  *extension = {dot + 1, strlen(dot + 1)};
}

bool field_matches(Field pattern, Field name) {
  size_t j = 0;
  for (size_t i = 0; i < pattern.length; ++i) {
    char p = pattern.begin[i];
    if (p == '*') return true;
    if (p == '?') {
      // DOS pads a field with blanks and lets '?' match a blank, hence "none at the end".
      if (j < name.length) ++j;
      continue;
    }
    if (j == name.length || dos_fold(p) != dos_fold(name.begin[j])) return false;
    ++j;
  }
  return j == name.length;
}

// The fields of `pattern` as DOS reads them.
void split_pattern(const char* pattern, Field* base, Field* extension) {
  split_at_last_dot(pattern, base, extension);
  if (base->length > kDosBaseLength) base->length = kDosBaseLength;
  if (extension->length > kDosExtensionLength) extension->length = kDosExtensionLength;
}

}  // namespace

bool dos_name_matches(const char* pattern, const char* name) {
  Field pattern_base, pattern_extension, name_base, name_extension;
  split_pattern(pattern, &pattern_base, &pattern_extension);
  split_at_last_dot(name, &name_base, &name_extension);
  return field_matches(pattern_base, name_base) &&
         field_matches(pattern_extension, name_extension);
}

bool dos_pattern_is_cut(const char* pattern) {
  Field base, extension;
  split_at_last_dot(pattern, &base, &extension);
  return base.length > kDosBaseLength || extension.length > kDosExtensionLength;
}

void dos_pattern_as_read(const char* pattern, char* out, size_t capacity) {
  if (capacity == 0) return;
  Field base, extension;
  split_pattern(pattern, &base, &extension);
  const bool dot = strrchr(pattern, '.') != nullptr;
  snprintf(out, capacity, "%.*s%s%.*s", static_cast<int>(base.length), base.begin,
           dot ? "." : "", static_cast<int>(extension.length), extension.begin);
}
