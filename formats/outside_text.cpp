#include "formats/outside_text.h"

#include <cstring>

#include "formats/charset.h"

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// True when a character of `step` is shown as it is.
bool passes(const Utf8Step& step, unsigned char first) {
  if (step.kind != Utf8Kind::kValid) return false;
  if (step.length == 1) return first >= 0x20 && first != 0x7F;
  return step.code_point > 0x9F;
}

}  // namespace

size_t escape_outside_text(const char* text, size_t length, char* out, size_t capacity,
                           size_t* written) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
  size_t in = 0;
  size_t used = 0;
  while (in < length) {
    const Utf8Step step = utf8_step(bytes + in, length - in);
    if (passes(step, bytes[in])) {
      if (used + step.length > capacity) break;
      memcpy(out + used, bytes + in, step.length);
      used += step.length;
      in += step.length;
      continue;
    }
    // A C1 control is escaped byte by byte, as is every byte that starts no character.
    const size_t escaped = step.kind == Utf8Kind::kValid ? step.length : 1;
    if (used + escaped * kEscapedByteMax > capacity) break;
    for (size_t i = 0; i < escaped; ++i, ++in) {
      out[used++] = '\\';
      out[used++] = 'x';
      out[used++] = kHexDigits[bytes[in] >> 4];
      out[used++] = kHexDigits[bytes[in] & 0xF];
    }
  }
  *written = used;
  return in;
}

const char* escape_outside_string(const char* text, char* out, size_t capacity) {
  constexpr char kCut[] = "...";
  const size_t length = strlen(text);
  size_t written = 0;
  const size_t covered = escape_outside_text(text, length, out, capacity - 1, &written);
  if (covered < length && capacity > sizeof kCut) {
    escape_outside_text(text, length, out, capacity - sizeof kCut, &written);
    memcpy(out + written, kCut, sizeof kCut - 1);
    written += sizeof kCut - 1;
  }
  out[written] = '\0';
  return out;
}
