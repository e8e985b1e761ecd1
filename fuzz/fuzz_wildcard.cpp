// DOS wildcard matching against a plain recursive statement of its rules.
//
// Input: the pattern, a zero byte, then the name (up to the next zero byte, if any).
#include <cstring>
#include <string>

#include "dos/wildcard.h"
#include "fuzz/fuzz_support.h"

namespace {

char fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// One field of the pattern against one field of the name: '?' takes one character, or none
// once the name's field has ended; '*' takes the rest, whatever follows it in the pattern.
bool field_matches(const std::string& pattern, const std::string& name) {
  if (pattern.empty()) return name.empty();
  const char p = pattern[0];
  if (p == '*') return true;
  if (p == '?') return field_matches(pattern.substr(1), name.empty() ? name : name.substr(1));
  return !name.empty() && fold(p) == fold(name[0]) &&
         field_matches(pattern.substr(1), name.substr(1));
}

// The base and the extension: the text before and after its last '.'.
void split(const std::string& text, std::string* base, std::string* extension) {
  const size_t dot = text.rfind('.');
  *base = text.substr(0, dot);
  *extension = dot == std::string::npos ? std::string() : text.substr(dot + 1);
}

// The pattern's base counts to 8 characters and its extension to 3, as DOS reads it.
bool reference_matches(const std::string& pattern, const std::string& name) {
  std::string pattern_base, pattern_extension, name_base, name_extension;
  split(pattern, &pattern_base, &pattern_extension);
  pattern_base = pattern_base.substr(0, 8);
  pattern_extension = pattern_extension.substr(0, 3);
  split(name, &name_base, &name_extension);
  return field_matches(pattern_base, name_base) && field_matches(pattern_extension, name_extension);
}

bool has_wildcards(const std::string& text) {
  return text.find_first_of("*?") != std::string::npos;
}

std::string folded(std::string text) {
  for (char& c : text) c = fold(c);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Long fields only repeat what short ones show, and the reference recurses per character.
  if (size > 512) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t zero = input.find('\0');
  const std::string pattern = input.substr(0, zero);
  std::string name;
  if (zero != std::string::npos)
    name = input.substr(zero + 1, input.find('\0', zero + 1) - zero - 1);

  const bool got = dos_name_matches(pattern.c_str(), name.c_str());
  if (got != reference_matches(pattern, name)) {
    fuzz_fail("pattern \"%s\" against name \"%s\": %d", pattern.c_str(), name.c_str(), got);
  }
  // Every DOS name matches itself in any case, and "*.*" matches every name.
  std::string base, extension;
  split(name, &base, &extension);
  const bool dos_name = base.size() <= 8 && extension.size() <= 3 && !has_wildcards(name);
  if (dos_name && !dos_name_matches(folded(name).c_str(), name.c_str())) {
    fuzz_fail("name \"%s\" does not match itself", name.c_str());
  }
  if (!dos_name_matches("*.*", name.c_str()))
    fuzz_fail("\"*.*\" does not match \"%s\"", name.c_str());
  return 0;
}
