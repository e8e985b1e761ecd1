// vridx re-indexing a cookie file over and over while callers pick cookies from it: every
// pick must show one whole cookie of the file, never a piece of one or nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/door_support.h"
#include "testing/e2e_support.h"

namespace {

// Cookies of several lines, so that a record pointing anywhere but at a first line shows.
const std::vector<std::string> kCookies = {
    "One, and\nits second line.\n", "Two.\n", "Three: a\nb\nc\n", "Four\nfour\n",
    "Five, five, five.\n",
};

TEST(Concurrency, EveryPickIsAWholeCookieWhileTheIndexIsRewritten) {
  if (kDoorFile == nullptr) GTEST_SKIP() << "the door file or the host is not built yet";
  TempDir board;
  mkdir((board / "COOKIES").c_str(), 0755);
  write_file(board / "COOKIES/MIXED.APH", cookie_file(kCookies));
  ASSERT_EQ(run_program({VRIDX_PATH, "MIXED"}, board / "COOKIES").status, 0);

  // The writer: two stray bytes after the records (which the door ignores) make every run of
  // vridx replace the index anew, through its temporary file and rename.
  pid_t writer = fork();
  if (writer == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    std::string index = board / "COOKIES/MIXED.idx";
    std::string stop = board / "stop";
    while (access(stop.c_str(), F_OK) != 0) {
      int fd = open(index.c_str(), O_WRONLY | O_APPEND);
      if (fd >= 0) {
        (void)!write(fd, "xx", 2);
        close(fd);
      }
      pid_t child = fork();
      if (child == 0) {
        if (chdir((board / "COOKIES").c_str()) != 0) _exit(126);
        exec_program({VRIDX_PATH, "MIXED"});
      }
      int status = 0;
      waitpid(child, &status, 0);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) _exit(1);
    }
    _exit(0);
  }

  // However the picks end, a failed one included, the writer is told to stop: else it would
  // go on re-indexing after the test, and hold its output open for ctest.
  struct StopWriter {
    std::string stop;
    ~StopWriter() { write_file(stop, ""); }
  } stop_writer{board / "stop"};

  std::set<std::string> whole(kCookies.begin(), kCookies.end());
  std::set<std::string> seen;
  int picks = 0;
  for (; picks < 500; ++picks) {
    RunResult r = pick(board.path, "MIXED", picks);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.out.substr(0, 1), "\n");
    std::string cookie = r.out.substr(1);
    ASSERT_TRUE(whole.count(cookie)) << "pick " << picks << " showed: " << cookie;
    seen.insert(cookie);
  }
  write_file(board / "stop", "");
  int status = 0;
  waitpid(writer, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the re-indexing loop failed";
  EXPECT_EQ(seen.size(), kCookies.size());  // and the picks reached every cookie
  for (const std::string& name : list_dir(board / "COOKIES")) {
    EXPECT_NE(name[0], '.') << "a temporary index was left: " << name;
  }
}

}  // namespace
