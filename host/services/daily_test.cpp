// --daily end to end: the host on a board of 32768 cookies, numbered, so that the door draws
// its record with the generator's first value (no value is thrown away) and a run tells the
// record it showed. The day is set without a clock: by the time zone (TZ) the host runs in.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "host/services/random.h"
#include "tests/door_support.h"

namespace {

constexpr int kCookies = 32768;

// Cookie n reads "Cookie n".
std::string numbered_board(const TempDir& board) {
  std::string cookies;
  std::vector<int32_t> offsets;
  for (int n = 0; n < kCookies; ++n) {
    cookies += "**\r\n";
    offsets.push_back(static_cast<int32_t>(cookies.size()));
    cookies += "Cookie " + std::to_string(n) + "\r\n";
  }
  mkdir((board / "COOKIES").c_str(), 0700);
  write_file(board / "COOKIES/NUMBERS.APH", cookies);
  write_file(board / "COOKIES/NUMBERS.IDX", index_of(offsets));
  return board.path;
}

// The record a cookie of the day shows at Greenwich at `now`: the day's first draw.
int record_at_greenwich(time_t now) {
  const char* saved = getenv("TZ");
  const std::string before = saved != nullptr ? saved : "";
  setenv("TZ", "UTC0", 1);
  tzset();
  RandomState r;
  random_init_daily(&r, random_day_of(now));
  if (saved != nullptr) {
    setenv("TZ", before.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  return random_next(&r);
}

class DailyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kDoorhost == nullptr) GTEST_SKIP() << "the door is not built";
    numbered_board(board);
  }
  RunResult run(const char* tz, const std::vector<std::string>& options) {
    std::vector<std::string> argv =
        doorhost_argv(board.path, kRealClock, options, kDoorFile, {"-q", "numbers"});
    return run_program(argv, board.path, "", {"LC_ALL=C", std::string("TZ=") + tz});
  }
  TempDir board;
};

// Yesterday, today and tomorrow at one instant: twenty-four hours west of Greenwich it is
// the day Greenwich had a day ago, east of it the one Greenwich has in a day.
TEST_F(DailyTest, EveryRunOfADayShowsItsCookie) {
  struct Zone {
    const char* tz;
    time_t greenwich_later;  // when Greenwich has the zone's day now
  } zones[] = {{"WEST+24", -86400}, {"UTC0", 0}, {"EAST-24", 86400}};
  for (int attempt = 0; attempt < 2; ++attempt) {
    const time_t before = time(nullptr);
    std::vector<std::string> shown;
    for (const Zone& zone : zones) {
      for (int i = 0; i < 2; ++i) {
        RunResult r = run(zone.tz, {"--daily", "--lines", "0"});
        ASSERT_EQ(r.status, 0) << r.err;
        shown.push_back(r.out);
      }
    }
    const time_t after = time(nullptr);
    if (before / 86400 != after / 86400) continue;  // midnight came between the runs
    for (size_t z = 0; z < 3; ++z) {
      // A host that took another day than the zone's (Greenwich's, or none) shows another
      // record but once in 32768 days.
      const int record = record_at_greenwich(after + zones[z].greenwich_later);
      const std::string want = "\nCookie " + std::to_string(record) + "\n";
      EXPECT_EQ(shown[2 * z], want) << zones[z].tz;
      EXPECT_EQ(shown[2 * z + 1], want) << zones[z].tz << ": a second run of the day";
    }
    return;
  }
}

TEST_F(DailyTest, ConflictsWithAFixedClock) {
  for (const std::string& config : {std::string(""), std::string("daily = yes\n")}) {
    write_file(board / "d.conf", config);
    std::vector<std::string> options = {"--config", board / "d.conf", "--clock", "1000"};
    if (config.empty()) options.push_back("--daily");
    RunResult r = run("UTC0", options);
    EXPECT_EQ(r.status, 2) << config;
    EXPECT_EQ(r.err,
              "doorhost: --daily and --clock conflict: a cookie of the day follows the "
              "calendar\nTry 'doorhost --help'.\n");
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
