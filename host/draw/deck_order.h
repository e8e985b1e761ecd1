// The order of a caller's deck: a keyed permutation of the records 0 to N - 1 of an index,
// which tells at each position of the deck the record shown there. It is computed, never
// stored: a deck keeps its key and its position, whatever the size of the index.
//
// The permutation is a balanced Feistel network of kOrderRounds rounds over the fewest even
// number of bits that hold N - 1, its round keys taken from the order's key; a value that
// falls outside 0 to N - 1 is enciphered again (cycle-walking) until it falls inside, which
// it does, the network being a permutation of its whole block. The block holds under 4N
// values, so fewer than four steps are needed on average.
#pragma once

#include <cstdint>

#include "host/draw/keyed_hash.h"

inline constexpr int kOrderRounds = 6;
// The most records an order takes: a block of 62 bits.
inline constexpr uint64_t kLargestOrder = uint64_t{1} << 62;

struct DeckOrder {
  uint64_t records;    // N, 1 to kLargestOrder
  int half_bits;       // the width of each half of the block
  uint64_t half_mask;
  uint64_t round_key[kOrderRounds];
};

// Sets up the order of `records` records (1 to kLargestOrder; more count as the most, none
// as one) keyed by `key`.
void order_init(DeckOrder* order, uint64_t records, const HashKey& key);

// The record at `position` (0 to N - 1) of the order; each record stands at exactly one
// position. A position past the last is taken modulo N.
uint64_t order_record(const DeckOrder* order, uint64_t position);
