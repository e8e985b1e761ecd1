// Which cookie a run of doorhost shows: runs started together or one right after the
// other, within the same second, draw afresh unless the clock is fixed, and an index of far
// more records than a 16-bit seed has values has every record within reach.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/door_support.h"
#include "testing/e2e_support.h"

namespace {

// COOKIES/<name>.APH of `count` one-line cookies "Cookie N", with its index.
void make_cookies(const TempDir& board, const std::string& name, int count) {
  mkdir((board / "COOKIES").c_str(), 0700);
  std::string cookies;
  std::vector<int32_t> offsets;
  for (int i = 0; i < count; ++i) {
    cookies += "**\r\n";
    offsets.push_back(static_cast<int32_t>(cookies.size()));
    cookies += "Cookie " + std::to_string(i) + "\r\n";
  }
  write_file(board / ("COOKIES/" + name + ".APH"), cookies);
  write_file(board / ("COOKIES/" + name + ".IDX"), index_of(offsets));
}

constexpr int kMostTogether = 8;

// The cookies that `runs` runs show with the clock at `clock`, `together` of them started at
// a time.
std::set<std::string> shown(const TempDir& board, const std::string& name, int runs,
                            int together, int clock) {
  const std::vector<std::string> argv =
      doorhost_argv(board.path, clock, {"--lines", "0"}, kDoorFile, {"-q", name});
  std::set<std::string> seen;
  for (int started = 0; started < runs;) {
    struct Child {
      pid_t pid;
      int out;
    } children[kMostTogether];
    int count = 0;
    for (; count < together && count < kMostTogether && started < runs; ++count, ++started) {
      int p[2];
      EXPECT_EQ(pipe2(p, O_CLOEXEC), 0);
      const pid_t pid = start_child(argv, [&] {
        const int nothing = open("/dev/null", O_RDONLY);
        dup2(nothing, 0);
        dup2(p[1], 1);
      });
      close(p[1]);
      children[count] = {pid, p[0]};
    }
    for (int i = 0; i < count; ++i) {
      std::string out;
      read_to_end(children[i].out, &out);
      close(children[i].out);
      EXPECT_EQ(wait_child(children[i].pid), 0);
      EXPECT_EQ(out.rfind("\nCookie ", 0), 0u) << out;
      seen.insert(out);
    }
  }
  return seen;
}

class DrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kDoorFile == nullptr) GTEST_SKIP() << "the door file or the host is not built yet";
  }
  TempDir board;
};

TEST_F(DrawTest, QuickRunsDrawAfreshUnlessTheClockIsFixed) {
  make_cookies(board, "jokes", 1000);
  EXPECT_GE(shown(board, "jokes", 20, 1, kRealClock).size(), 10u);
  EXPECT_EQ(shown(board, "jokes", 20, 1, kFixedClock).size(), 1u);
}

TEST_F(DrawTest, EveryRecordOfALargeIndexIsWithinReach) {
  // A 16-bit seed alone reaches at most 65,536 of these records.
  make_cookies(board, "big", 300000);
  EXPECT_GE(shown(board, "big", 2000, kMostTogether, kRealClock).size(), 1900u);
}

}  // namespace
