/*
 * Turns a seed and 64 bits of entropy into a sequence of 15-bit values. Both init functions store
 * their entropy and flag first and then call random_seed, which mixes them into the starting state
 * that random_next steps on from. A RandomState has to go through one of them before it is seeded
 * or drawn from.
 */
#include "host/services/random.h"

#include <cerrno>
#include <ctime>
#include <sys/random.h>
#include <unistd.h>

// Every step can be undone (an addition, a shift and xor, a product with an odd constant), so no
// two inputs meet in one output.
uint64_t splitmix64(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

void random_init(RandomState* r, uint64_t entropy) {
  r->entropy = entropy;
  r->seed_ignored = false;
  random_seed(r, 0);
}

void random_init_daily(RandomState* r, uint64_t day) {
  r->entropy = day;
  r->seed_ignored = true;
  random_seed(r, 0);
}

uint64_t random_day_of(time_t now) {
  tm local = {};
  if (localtime_r(&now, &local) == nullptr) return splitmix64(static_cast<uint64_t>(now / 86400));
  // The date as a number, 20261225; splitmix64 makes neighbouring dates unrelated.
  const uint64_t date = static_cast<uint64_t>(local.tm_year + 1900) * 10000 +
                        static_cast<uint64_t>(local.tm_mon + 1) * 100 +
                        static_cast<uint64_t>(local.tm_mday);
  return splitmix64(date);
}

void random_seed(RandomState* r, uint16_t seed) {
  if (r->seed_ignored) seed = 0;
  r->state = splitmix64(r->entropy ^ seed);
  // xorshift stays at zero forever; splitmix64 is a bijection, so one input maps there.
  if (r->state == 0) r->state = 0x9E3779B97F4A7C15ull;
}

// The final shift by 49 keeps the top 15 of 64 bits, so the result is 0 to 32767 and never
// negative.
int16_t random_next(RandomState* r) {
  uint64_t x = r->state;
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  r->state = x;
  // The high bits of the product are the well-mixed ones.
  return static_cast<int16_t>((x * 0x2545F4914F6CDD1Dull) >> 49);
}

uint64_t random_entropy() {
  uint64_t bits = 0;
  for (;;) {
    const ssize_t n = getrandom(&bits, sizeof bits, 0);
    if (n == static_cast<ssize_t>(sizeof bits)) return bits;
    // A signal may interrupt the call before it gives anything; other failures fall through to the
    // clock.
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  timespec t = {};
  clock_gettime(CLOCK_REALTIME, &t);
  return splitmix64(static_cast<uint64_t>(t.tv_sec) * 1000000000ull +
                    static_cast<uint64_t>(t.tv_nsec)) ^
         static_cast<uint64_t>(getpid());
}
