/*
 * Computes which record stands at a position without storing the permutation. order_init fixes the
 * block width and the round keys once; order_record only reads them, so positions can be asked for
 * in any sequence.
 */
#include "host/draw/deck_order.h"

namespace {

// A bijective mix of 64 bits (splitmix64's finaliser): neighbouring inputs give unrelated
// outputs.
uint64_t mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

uint64_t encipher(const DeckOrder* order, uint64_t block) {
  uint64_t left = block >> order->half_bits;
  uint64_t right = block & order->half_mask;
  for (int r = 0; r < kOrderRounds; ++r) {
    // The other half passes through unchanged, so a round can be undone although the masked mix
    // loses bits.
    const uint64_t next = left ^ (mix(right + order->round_key[r]) & order->half_mask);
    left = right;
    right = next;
  }
  return left << order->half_bits | right;
}

}  // namespace

void order_init(DeckOrder* order, uint64_t records, const HashKey& key) {
  if (records == 0) records = 1;
  if (records > kLargestOrder) records = kLargestOrder;
  order->records = records;
  int bits = 0;
  for (uint64_t last = records - 1; last != 0; last >>= 1) ++bits;
  // Ten records give last = 9 and bits = 4, so halves of 2 bits and a block of 16; one record
  // still gets halves of 1 bit.
  order->half_bits = bits < 2 ? 1 : (bits + 1) / 2;
  order->half_mask = (uint64_t{1} << order->half_bits) - 1;
  for (int r = 0; r < kOrderRounds; ++r) {
    order->round_key[r] = keyed_hash_u64(key, static_cast<uint64_t>(r));
  }
}

uint64_t order_record(const DeckOrder* order, uint64_t position) {
  uint64_t value = position % order->records;
  do {
    value = encipher(order, value);
  } while (value >= order->records);
  return value;
}
