// Numbers in the draw's files: little-endian, converted as they are copied, one word a field.
#pragma once

#include <cstdint>
#include <cstring>
#include <endian.h>

// Goes through memcpy because `p` may have any alignment; 0x0102 is stored as 02 01 on every host.
inline void put_le16(unsigned char* p, uint16_t v) {
  const uint16_t le = htole16(v);
  memcpy(p, &le, sizeof le);
}

inline void put_le32(unsigned char* p, uint32_t v) {
  const uint32_t le = htole32(v);
  memcpy(p, &le, sizeof le);
}

inline void put_le64(unsigned char* p, uint64_t v) {
  const uint64_t le = htole64(v);
  memcpy(p, &le, sizeof le);
}

// Copies into a local first, so `p` needs no alignment, only 2 readable bytes; the bytes 02 01
// give 0x0102.
inline uint16_t get_le16(const unsigned char* p) {
  uint16_t le;
  memcpy(&le, p, sizeof le);
  return le16toh(le);
}

inline uint32_t get_le32(const unsigned char* p) {
  uint32_t le;
  memcpy(&le, p, sizeof le);
  return le32toh(le);
}

inline uint64_t get_le64(const unsigned char* p) {
  uint64_t le;
  memcpy(&le, p, sizeof le);
  return le64toh(le);
}
