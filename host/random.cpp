#include "host/random.h"

namespace {

uint64_t splitmix64(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

}  // namespace

void random_seed(RandomState* r, uint16_t seed) {
  r->state = splitmix64(seed);
  // xorshift stays at zero forever; splitmix64 is a bijection, so one input maps there.
  if (r->state == 0) r->state = 0x9E3779B97F4A7C15ull;
}

int16_t random_next(RandomState* r) {
  uint64_t x = r->state;
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  r->state = x;
  // The high bits of the product are the well-mixed ones.
  return static_cast<int16_t>((x * 0x2545F4914F6CDD1Dull) >> 49);
}
