// A thousand callers at once, a hundred of them on two nodes at once: every run shows one
// whole cookie of the file, and every caller's deck takes exactly one step in each run, so
// that the two runs of one caller show two positions of the deck and two cookies; the
// snapshot of the cookie directory they all read and write stays one that reads.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/draw_support.h"

namespace {

constexpr int kCallers = 1000;
constexpr int kTwice = 100;  // callers 1 to kTwice run twice at once
constexpr int kCookies = 5;

TEST(DeckConcurrency, EveryRunAWholeCookieAndEveryDeckOneStepARun) {
  if (kDoorFile == nullptr) GTEST_SKIP() << "the door file or the host is not built yet";
  TempDir board;
  add_cookies(board, "JOKES", numbered("Joke", kCookies));
  // Settled: the runs at once read and write the directory's snapshot as well, in place.
  settle_cookie_dir(board);
  mkdir((board / "state").c_str(), 0700);
  mkdir((board / "runs").c_str(), 0700);

  struct Run {
    int caller;
    pid_t pid;
    std::string out;
    std::string err;
  };
  std::vector<Run> runs;
  for (int caller = 1; caller <= kCallers; ++caller) {
    const std::string node = board / ("node" + std::to_string(caller));
    mkdir(node.c_str(), 0700);
    write_file(node + "/DOOR32.SYS", door32_of(std::to_string(caller)));
    for (int time = 0; time < (caller <= kTwice ? 2 : 1); ++time) {
      runs.push_back({caller, -1, "", ""});
    }
  }
  // Every run is held at a gate until all are started, then let go at once; each writes to
  // files of its own, so that the test holds no descriptor for a run.
  int gate[2];
  ASSERT_EQ(pipe2(gate, O_CLOEXEC), 0);
  for (size_t i = 0; i < runs.size(); ++i) {
    Run& run = runs[i];
    run.out = board / ("runs/" + std::to_string(i) + ".out");
    run.err = board / ("runs/" + std::to_string(i) + ".err");
    const std::vector<std::string> argv = doorhost_argv(
        board.path, kRealClock,
        {"--config", "/dev/null", "--lines", "0", "--deck", "--state-dir", board / "state",
         "--dropfile", board / ("node" + std::to_string(run.caller)), "--verbose"},
        kDoorFile, {"-q", "jokes"});
    run.pid = start_child(argv, [&] {
      close(gate[1]);
      char go = 0;
      while (read(gate[0], &go, 1) < 0) {
      }
      const int nothing = open("/dev/null", O_RDONLY);
      const int out = open(run.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = open(run.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(nothing, 0);
      dup2(out, 1);
      dup2(err, 2);
    });
    ASSERT_GT(run.pid, 0) << "run " << i;
  }
  close(gate[0]);
  close(gate[1]);
  std::map<int, std::vector<std::string>> positions;  // by caller
  std::map<int, std::vector<std::string>> cookies;
  const std::vector<std::string> whole = numbered("Joke", kCookies);
  for (Run& run : runs) {
    EXPECT_EQ(wait_child(run.pid), 0) << read_file(run.err);
    const std::string out = read_file(run.out);
    const std::string err = read_file(run.err);
    bool is_whole = false;
    for (const std::string& cookie : whole) is_whole = is_whole || out == "\n" + cookie;
    EXPECT_TRUE(is_whole) << "caller " << run.caller << ": '" << out << "'";
    const size_t at = err.find("position ");
    ASSERT_NE(at, std::string::npos) << "caller " << run.caller << ": " << err;
    positions[run.caller].push_back(err.substr(at, err.find(" of", at) - at));
    cookies[run.caller].push_back(out);
  }
  for (int caller = 1; caller <= kCallers; ++caller) {
    const std::set<std::string> at(positions[caller].begin(), positions[caller].end());
    const std::set<std::string> shown(cookies[caller].begin(), cookies[caller].end());
    if (caller <= kTwice) {
      EXPECT_EQ(at, (std::set<std::string>{"position 1", "position 2"})) << "caller " << caller;
      EXPECT_EQ(shown.size(), 2u) << "caller " << caller << ": the same cookie twice";
    } else {
      EXPECT_EQ(at, std::set<std::string>{"position 1"}) << "caller " << caller;
    }
  }
  // A deck file for each caller, the key and the directory's snapshot, whole.
  size_t decks = 0;
  std::vector<std::string> others;
  for (const std::string& n : list_dir(board / "state")) {
    if (n.size() > 5 && n.compare(n.size() - 5, 5, ".deck") == 0) {
      ++decks;
    } else {
      others.push_back(n);
    }
  }
  EXPECT_EQ(decks, static_cast<size_t>(kCallers));
  ASSERT_EQ(others.size(), 2u);
  EXPECT_TRUE(others[0] == "callers.key" || others[1] == "callers.key");
  const RunResult after = run_program(
      doorhost_argv(board.path, kRealClock,
                    {"--config", "/dev/null", "--lines", "0", "--deck", "--state-dir",
                     board / "state", "--caller", "1", "--verbose"},
                    kDoorFile, {"-q", "jokes"}),
      board.path);
  EXPECT_NE(after.err.find("the cookie directory as the state directory last found it"),
            std::string::npos)
      << after.err;
}

}  // namespace
