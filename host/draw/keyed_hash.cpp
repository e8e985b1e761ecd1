/*
 * Hashes a byte string under a 128-bit key by mixing it, eight bytes at a time, into four 64-bit
 * words that start from the key and fixed constants. Each word of input passes through compress, a
 * last word carries the tail and the length, and four closing rounds precede the folding into one
 * result.
 */
#include "host/draw/keyed_hash.h"

namespace {

// `b` must stay between 1 and 63: at 0 the right shift would be by 64, which is undefined.
inline uint64_t rotl(uint64_t x, int b) { return x << b | x >> (64 - b); }

struct SipState {
  uint64_t v0, v1, v2, v3;
};

void round(SipState* s) {
  s->v0 += s->v1;
  s->v1 = rotl(s->v1, 13);
  s->v1 ^= s->v0;
  s->v0 = rotl(s->v0, 32);
  s->v2 += s->v3;
  s->v3 = rotl(s->v3, 16);
  s->v3 ^= s->v2;
  s->v0 += s->v3;
  s->v3 = rotl(s->v3, 21);
  s->v3 ^= s->v0;
  s->v2 += s->v1;
  s->v1 = rotl(s->v1, 17);
  s->v1 ^= s->v2;
  s->v2 = rotl(s->v2, 32);
}

void compress(SipState* s, uint64_t m) {
  s->v3 ^= m;
  round(s);
  round(s);
  s->v0 ^= m;
}

// Assembles by shifts, so the value is the same on any host; `n` is at most 8, and 0 gives 0.
uint64_t load_le(const unsigned char* p, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}

}  // namespace

uint64_t keyed_hash(const HashKey& key, const void* data, size_t length) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  SipState s = {key.k0 ^ 0x736f6d6570736575ull, key.k1 ^ 0x646f72616e646f6dull,
                key.k0 ^ 0x6c7967656e657261ull, key.k1 ^ 0x7465646279746573ull};
  // Length 15 gives whole = 8, leaving 7 bytes, the most a tail can have, so the top byte is free
  // for the length.
  const size_t whole = length - length % 8;
  for (size_t i = 0; i < whole; i += 8) compress(&s, load_le(bytes + i, 8));
  // The last word holds the bytes left over and, in its top byte, the length.
  compress(&s, load_le(bytes + whole, length - whole) | static_cast<uint64_t>(length) << 56);
  s.v2 ^= 0xFF;
  for (int i = 0; i < 4; ++i) round(&s);
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

uint64_t keyed_hash_u64(const HashKey& key, uint64_t value) {
  unsigned char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
  return keyed_hash(key, bytes, sizeof bytes);
}
