// The host's generator for the random service: a xorshift64* sequence whose state is
// started from the 16-bit seed through splitmix64, so that neighbouring seeds (the door
// seeds from the clock) give unrelated sequences.
//
// A seed holds 16 bits, too few for two runs a second apart to differ or for an index of
// more than 65,536 records to have every record drawn. So the host mixes 64 bits of its
// own entropy into every seed; with no entropy (0) the sequence depends on the seed alone.
#pragma once

#include <cstdint>
#include <ctime>

inline constexpr int16_t kLargestRandom = 32767;

struct RandomState {
  uint64_t state;     // never zero
  uint64_t entropy;   // mixed into every seed; 0 for sequences that repeat
  bool seed_ignored;  // a cookie of the day: every seed restarts the sequence of seed 0
};

// splitmix64: a bijection of 64 bits in which every bit of the input moves every bit out, so
// that neighbouring inputs (seeds, dates, fields of a file's identity) give unrelated outputs.
uint64_t splitmix64(uint64_t x);

// Sets up `r` with `entropy` (0: none), its sequence that of seed 0.
void random_init(RandomState* r, uint64_t entropy);

// Sets up `r` for a cookie of the day: the sequence depends on `day` (random_day_of) alone,
// and every seed restarts it, so that the door's seed from the clock changes nothing.
void random_init_daily(RandomState* r, uint64_t day);

// The local calendar day of `now` (the time zone of TZ), as entropy: the same for every
// second of one day, unrelated for neighbouring days.
uint64_t random_day_of(time_t now);

// Restarts the sequence of `seed` together with the entropy.
void random_seed(RandomState* r, uint16_t seed);

// The next value of the sequence, 0 to kLargestRandom.
int16_t random_next(RandomState* r);

// 64 bits from the kernel (getrandom); should it have none to give, the nanoseconds of the
// clock and the process number, which still differ between runs.
uint64_t random_entropy();
