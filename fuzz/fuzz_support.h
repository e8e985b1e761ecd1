// What the fuzz targets share: reading an input as a sequence of small fields, so that
// seed files can be written by a script (each field takes the next bytes, and a field past
// the end of the input reads as zero bytes), and the way a target reports a fault.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "formats/text_stream.h"

// Reports a difference from the reference and aborts, which libFuzzer records as a crash
// and saves the input that caused it.
[[noreturn]] inline void fuzz_fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void fuzz_fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  fputs("fuzz: ", stderr);
  vfprintf(stderr, format, args);
  fputc('\n', stderr);
  va_end(args);
  abort();
}

struct FuzzInput {
  const uint8_t* data;
  size_t size;
  size_t next;
};

inline FuzzInput fuzz_input(const uint8_t* data, size_t size) { return {data, size, 0}; }

// The next byte, or 0 when the input is used up.
inline uint8_t take_u8(FuzzInput* in) { return in->next < in->size ? in->data[in->next++] : 0; }

// The next two bytes as a little-endian number.
inline uint16_t take_u16(FuzzInput* in) {
  const uint16_t low = take_u8(in);
  return static_cast<uint16_t>(low | take_u8(in) << 8);
}

// The next four bytes as a little-endian number.
inline uint32_t take_u32(FuzzInput* in) {
  const uint32_t low = take_u16(in);
  return low | static_cast<uint32_t>(take_u16(in)) << 16;
}

// The next `count` bytes, fewer when the input ends first.
inline std::string take_bytes(FuzzInput* in, size_t count) {
  const size_t left = in->size - in->next;
  if (count > left) count = left;
  std::string bytes(reinterpret_cast<const char*>(in->data + in->next), count);
  in->next += count;
  return bytes;
}

// Text put before a fuzzed file so that the file's bytes fall across the stream's buffer
// edges: `buffers` whole buffers (1 or 2) less `shortfall` bytes, one long line and then a
// tail of `kind` 1 more of that line, 2 short CR LF lines, 3 a line feed and CRs alone
// (0: no filler). Tails 2 and 3 leave the file starting a line. The tail is short: bytes
// that a read examines one at a time make a run slow.
inline std::string buffer_filler(unsigned kind, unsigned buffers, unsigned shortfall) {
  constexpr size_t kTail = 300;
  if (kind == 0 || kind > 3) return {};
  const size_t length = buffers * kStreamBufferSize - shortfall;
  std::string bytes(length, 'a');
  for (size_t from_end = kTail; kind > 1 && from_end > 0; --from_end) {
    char c = from_end == kTail ? '\n' : '\r';
    if (kind == 2) c = "a\n\r"[from_end % 3];
    bytes[length - from_end] = c;
  }
  return bytes;
}
