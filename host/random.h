// The host's generator for the random service: a xorshift64* sequence whose state is
// started from the 16-bit seed through splitmix64, so that neighbouring seeds (the door
// seeds from the clock) give unrelated sequences.
#pragma once

#include <cstdint>

inline constexpr int16_t kLargestRandom = 32767;

struct RandomState {
  uint64_t state;  // never zero
};

// Restarts the sequence of `seed`.
void random_seed(RandomState* r, uint16_t seed);

// The next value of the sequence, 0 to kLargestRandom.
int16_t random_next(RandomState* r);
