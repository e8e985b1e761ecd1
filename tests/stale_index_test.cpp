// An index that no longer fits its cookie file, from the outside: vridx indexes a cookie
// file, the sysop edits the file and forgets to run vridx again, and callers run the door.
#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/door_support.h"
#include "testing/e2e_support.h"
#include "tests/vridx_support.h"

namespace {

const std::string kDefaultCookie = "The default cookie.\n";

class StaleIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kDoorFile == nullptr) GTEST_SKIP() << "the door file or the host is not built yet";
    mkdir((board / "COOKIES").c_str(), 0700);
    write_file(board / "COOKIES/DEFAULT.APH", "**\r\nThe default cookie.\r\n");
    write_file(board / "COOKIES/DEFAULT.IDX", index_of({4}));
  }

  TempDir board;
};

TEST_F(StaleIndexTest, AnEditWithoutANewIndexShowsOnlyWholeCookies) {
  const std::vector<std::string> before = {
      "Rain today.\nSun tomorrow.\n", "Keep calm.\n", "A bird in the hand\nis worth two\n",
      "in the bush.\n", "Wow**\nthat line ends in two stars.\n", "Last one.\n"};
  write_file(board / "COOKIES/JOKES.APH", cookie_file(before));
  ASSERT_EQ(vridx({"jokes"}, board / "COOKIES").status, 0);

  std::vector<std::string> after = before;
  after.insert(after.begin(), "A cookie added at the front.\n");
  write_file(board / "COOKIES/JOKES.APH", cookie_file(after));

  std::set<std::string> whole(after.begin(), after.end());
  int defaults = 0;
  for (int clock = 0; clock < 40; ++clock) {
    RunResult r = pick(board.path, "jokes", clock);
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.out.substr(0, 1), "\n");
    const std::string shown = r.out.substr(1);
    if (shown == kDefaultCookie) {
      ++defaults;
    } else {
      EXPECT_EQ(whole.count(shown), 1u) << "clock " << clock << " shows part of a cookie:\n"
                                        << shown;
    }
  }
  EXPECT_GT(defaults, 0) << "every record moved, so some picks fall back";

  // A new index makes every pick a cookie of the file again.
  ASSERT_EQ(vridx({"jokes"}, board / "COOKIES").status, 0);
  for (int clock = 0; clock < 40; ++clock) {
    EXPECT_EQ(whole.count(pick(board.path, "jokes", clock).out.substr(1)), 1u) << "clock " << clock;
  }
}

// Sets the modification time of `path` `seconds` before now.
void set_age(const std::string& path, int seconds) {
  struct timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// A cookie appended after indexing is never drawn; doorhost names the file in one line, once
// a run, and shows what the index allows. vridx makes the index fit, and current again.
TEST_F(StaleIndexTest, ACookieFileChangedAfterItsIndexIsNamedOnceARun) {
  const std::string cookies = board / "COOKIES/JOKES.APH";
  write_file(cookies, cookie_file({"A\n", "B\n"}));
  ASSERT_EQ(vridx({"jokes"}, board / "COOKIES").status, 0);
  write_file(cookies, cookie_file({"A\n", "B\n", "C\n"}));
  set_age(board / "COOKIES/JOKES.idx", 10);
  const std::string note = "doorhost: " + cookies + " changed after its index: run vridx\n";
  std::set<std::string> shown;
  for (int clock = 0; clock < 30; ++clock) {
    RunResult r = pick(board.path, "jokes", clock);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, note) << "clock " << clock;
    shown.insert(r.out);
  }
  EXPECT_EQ(shown, (std::set<std::string>{"\nA\n", "\nB\n"}));

  // The fallback's pair changed too: still one line, for the first.
  write_file(board / "COOKIES/DEFAULT.APH", "**\r\nThe default cookie, edited.\r\n");
  set_age(board / "COOKIES/DEFAULT.IDX", 10);
  RunResult r = pick(board.path, "nosuch", 0);
  EXPECT_EQ(r.err, "doorhost: " + board / "COOKIES/DEFAULT.APH" +
                       " changed after its index: run vridx\n");
  r = pick(board.path, "jokes", 0);
  EXPECT_EQ(r.err, note);

  ASSERT_EQ(vridx({"jokes"}, board / "COOKIES").status, 0);
  r = pick(board.path, "jokes", 0);
  EXPECT_EQ(r.err, "");
  // An edit that moves no cookie leaves records that fit; vridx still makes the index the
  // newer, and the note goes.
  set_age(board / "COOKIES/JOKES.idx", 10);
  EXPECT_EQ(pick(board.path, "jokes", 0).err, note);
  ASSERT_EQ(vridx({"jokes"}, board / "COOKIES").status, 0);
  EXPECT_EQ(pick(board.path, "jokes", 0).err, "");
}

// Indexers before this one wrote, for a cookie whose first line is longer than 88
// characters, a record one too small: the line feed that ends the separator line. The door
// keeps showing that cookie, after the empty line that the record's line feed reads as.
TEST_F(StaleIndexTest, TheOlderRecordForALongFirstLineStillShowsItsCookie) {
  const std::string long_line(100, 'w');
  write_file(board / "COOKIES/LONG.APH", "**\r\nShort.\r\n**\r\n" + long_line + "\r\nEnd.\r\n");
  // Records 4 (exact) and 16 - 1 = 15.
  write_file(board / "COOKIES/LONG.IDX", index_of({4, 15}));
  std::set<std::string> seen;
  for (int clock = 0; clock < 16; ++clock) {
    RunResult r = pick(board.path, "long", clock);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == "\nShort.\n" || r.out == "\n\n" + long_line + "\nEnd.\n") << r.out;
    seen.insert(r.out);
  }
  EXPECT_EQ(seen.size(), 2u) << "both records come up over 16 clocks";
}

}  // namespace
