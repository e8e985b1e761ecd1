// The bytes of a cookie index as the tests write and expect them: one record of four bytes
// for each offset, least significant byte first (formats/cookie_format.h). The bytes are
// spelt out here rather than taken from the format's encoder, so that a test of what the
// indexer writes checks that encoder as well.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The index holding `offsets`, in order; an offset below zero is stored as its two's
// complement, as a damaged index holds it.
inline std::string index_of(const std::vector<int32_t>& offsets) {
  std::string bytes;
  for (const int32_t offset : offsets) {
    const uint32_t v = static_cast<uint32_t>(offset);
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>(v >> shift & 0xFF);
  }
  return bytes;
}
