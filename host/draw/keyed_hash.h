// A keyed hash of short texts, SipHash-2-4 with a 128-bit key and a 64-bit result: what the
// draw names a caller by (the key a board gives its caller is never kept as it came) and
// what the orders of the callers' decks are keyed from.
#pragma once

#include <cstddef>
#include <cstdint>

struct HashKey {
  uint64_t k0;
  uint64_t k1;
};

// The SipHash-2-4 value of the `length` bytes at `data` under `key`.
uint64_t keyed_hash(const HashKey& key, const void* data, size_t length);

// The value of one 64-bit number, taken as its 8 bytes in little-endian order.
uint64_t keyed_hash_u64(const HashKey& key, uint64_t value);
