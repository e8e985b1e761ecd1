#include "host/services/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

std::vector<int16_t> sequence(uint16_t seed, size_t count, uint64_t entropy = 0) {
  RandomState r;
  random_init(&r, entropy);
  random_seed(&r, seed);
  std::vector<int16_t> values;
  for (size_t i = 0; i < count; ++i) values.push_back(random_next(&r));
  return values;
}

TEST(Random, TheSeedFixesTheSequence) {
  EXPECT_EQ(sequence(1234, 100), sequence(1234, 100));
  RandomState r;
  random_init(&r, 0);
  random_seed(&r, 1234);
  random_next(&r);
  random_seed(&r, 1234);  // seeding again restarts, whatever came before
  EXPECT_EQ(random_next(&r), sequence(1234, 1)[0]);
}

TEST(Random, NeighbouringSeedsGiveUnrelatedSequences) {
  // The door seeds from the clock, so runs a second apart differ by one in the seed.
  size_t equal_first = 0;
  for (uint32_t seed = 0; seed < 65535; ++seed) {
    const std::vector<int16_t> a = sequence(static_cast<uint16_t>(seed), 4);
    const std::vector<int16_t> b = sequence(static_cast<uint16_t>(seed + 1), 4);
    ASSERT_NE(a, b) << seed;
    if (a[0] == b[0]) ++equal_first;
  }
  // Unrelated first values agree once in 32768 pairs; allow a few.
  EXPECT_LE(equal_first, 10u);
}

TEST(Random, EntropyMakesEveryRunDrawAfresh) {
  // The door's seed is the same within a second; the host's entropy differs between runs.
  const uint64_t first = random_entropy();
  const uint64_t second = random_entropy();
  EXPECT_NE(first, second);
  EXPECT_NE(sequence(1234, 4, first), sequence(1234, 4, second));
  // The entropy holds for the run: the same seed still restarts the same sequence.
  EXPECT_EQ(sequence(1234, 100, first), sequence(1234, 100, first));
  EXPECT_NE(sequence(1234, 4, first), sequence(1234, 4));
}

TEST(Random, StaysInRangeAndCoversIt) {
  RandomState r;
  random_init(&r, 0);
  random_seed(&r, 7);
  int16_t lowest = kLargestRandom;
  int16_t highest = 0;
  for (int i = 0; i < 1000000; ++i) {
    const int16_t v = random_next(&r);
    ASSERT_GE(v, 0);
    ASSERT_LE(v, kLargestRandom);
    if (v < lowest) lowest = v;
    if (v > highest) highest = v;
  }
  EXPECT_EQ(lowest, 0);
  EXPECT_EQ(highest, kLargestRandom);
}

// Over every seed the door can use, a 10-record index drawn the door's way (values past the
// last record thrown away, the first accepted one taken) picks each record equally often.
TEST(Random, EveryRecordOfAnIndexIsEquallyLikelyOverAllSeeds) {
  constexpr int kRecords = 10;
  int picks[kRecords] = {};
  for (uint32_t seed = 0; seed <= 0xFFFF; ++seed) {
    RandomState r;
    random_init(&r, 0);
    random_seed(&r, static_cast<uint16_t>(seed));
    int16_t v;
    do {
      v = random_next(&r);
    } while (v > kRecords - 1);
    ++picks[v];
  }
  const double expected = 65536.0 / kRecords;
  const double sd = std::sqrt(65536.0 * (1.0 / kRecords) * (1.0 - 1.0 / kRecords));
  for (int i = 0; i < kRecords; ++i) {
    EXPECT_NEAR(picks[i], expected, 3 * sd) << "record " << i;
  }
}

// The day a time falls on where the host runs (TZ), for a cookie of the day.
class RandomDayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = getenv("TZ");
    had_tz_ = tz != nullptr;
    if (had_tz_) saved_tz_ = tz;
  }
  void TearDown() override {
    if (had_tz_) {
      setenv("TZ", saved_tz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  static uint64_t day_in(const char* tz, time_t when) {
    setenv("TZ", tz, 1);
    tzset();
    return random_day_of(when);
  }
  bool had_tz_ = false;
  std::string saved_tz_;
};

TEST_F(RandomDayTest, OneLocalDayIsOneDay) {
  constexpr time_t kMidnightUtc = 1798156800;  // 2026-12-25 00:00:00 UTC
  struct Row {
    const char* tz;
    time_t a;
    time_t b;
    bool same;
    const char* what;
  } rows[] = {
      {"UTC0", kMidnightUtc, kMidnightUtc + 86399, true, "the first and the last second"},
      {"UTC0", kMidnightUtc - 1, kMidnightUtc, false, "a second before midnight"},
      {"UTC0", kMidnightUtc, kMidnightUtc + 86400, false, "the next day"},
      {"XXX-14", kMidnightUtc - 14 * 3600, kMidnightUtc + 10 * 3600 - 1, true,
       "a day fourteen hours east of Greenwich"},
      {"XXX-14", kMidnightUtc, kMidnightUtc - 14 * 3600 - 1, false,
       "midnight there, not at Greenwich"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(day_in(row.tz, row.a) == day_in(row.tz, row.b), row.same) << row.what;
  }
  // One instant, two calendars: the next day's east of the date line.
  EXPECT_NE(day_in("XXX+12", kMidnightUtc + 3600), day_in("XXX-13", kMidnightUtc + 3600));
  EXPECT_EQ(day_in("XXX-1", kMidnightUtc + 3600), day_in("UTC0", kMidnightUtc + 7200));
}

TEST(Random, ACookieOfTheDayTakesNoSeed) {
  constexpr uint64_t kDay = 0x1234;
  RandomState r;
  random_init_daily(&r, kDay);
  const int16_t first = random_next(&r);
  random_next(&r);
  for (int seed : {0, 1, 4711, 65535}) {  // the door seeds from the clock
    random_seed(&r, static_cast<uint16_t>(seed));
    EXPECT_EQ(random_next(&r), first) << seed;
  }
  // Days differ in their draws, and a later run that is no cookie of the day takes seeds.
  std::vector<int16_t> firsts;
  for (uint64_t day = 0; day < 8; ++day) {
    random_init_daily(&r, day);
    firsts.push_back(random_next(&r));
  }
  std::sort(firsts.begin(), firsts.end());
  EXPECT_EQ(std::unique(firsts.begin(), firsts.end()), firsts.end());
  random_init(&r, 0);
  EXPECT_EQ(sequence(4711, 1)[0], (random_seed(&r, 4711), random_next(&r)));
}

}  // namespace
