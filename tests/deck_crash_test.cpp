// A run of doorhost with a caller's deck killed at the entry of each of its system calls in
// turn, from the opening of the deck file to its end (or of the cookie directory's snapshot):
// whatever call it dies at, the deck file is the old one or the new one, and the next run
// shows a cookie from the deck, one step on, leaves no other file beside it but a whole
// snapshot of the directory. strace kills the run (its fault injection,
// -e inject=NAME:signal=KILL:when=K) before the call is made.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/call_trace.h"
#include "tests/draw_support.h"

namespace {

// A sanitizer build's leak check cannot run under ptrace, and fails the program there.
const std::string kNoLeakCheckUnderTrace = "ASAN_OPTIONS=detect_leaks=0";

class DeckCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kDoorFile == nullptr) GTEST_SKIP() << "the door file or the host is not built yet";
    if (system("command -v strace >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "strace is not installed: the runs cannot be killed at their calls";
    }
  }

  // The host's command line for caller 5's deck of `name` on `board`, `groups` given.
  static std::vector<std::string> argv_of(const TempDir& board, const std::string& name,
                                          const std::vector<std::string>& groups) {
    std::vector<std::string> options = {"--config", "/dev/null", "--lines", "0", "--deck",
                                        "--state-dir", board / "state", "--caller", "5",
                                        "--verbose"};
    for (const std::string& g : groups) options.insert(options.end(), {"--group", g});
    return doorhost_argv(board.path, kRealClock, options, kDoorFile, {"-q", name});
  }

  static RunResult traced(const TempDir& board, const std::string& name,
                          const std::vector<std::string>& groups, const std::string& strace) {
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec strace " + strace + " \"$@\"", "sh"};
    const std::vector<std::string> host = argv_of(board, name, groups);
    const std::vector<std::string> words = program_words(host[0]);
    argv.insert(argv.end(), words.begin(), words.end());
    argv.insert(argv.end(), host.begin() + 1, host.end());
    return run_program(argv, board.path, "", {"LC_ALL=C", kNoLeakCheckUnderTrace});
  }

  static std::string deck_file(const TempDir& board) {
    for (const std::string& n : list_dir(board / "state")) {
      if (n.size() > 5 && n.compare(n.size() - 5, 5, ".deck") == 0) return board / ("state/" + n);
    }
    return "";
  }
};

TEST_F(DeckCrashTest, KilledAtAnyCallLeavesTheOldDeckOrTheNew) {
  struct Row {
    const char* what;
    std::string name;
    std::vector<std::string> before;  // the groups of the run that made the old deck
    std::vector<std::string> after;   // the groups of the run killed
    const char* from;                 // the calls killed at: from the first naming this on
    bool settled;  // the cookie directory changed long ago: a run keeps its snapshot
  } rows[] = {
      {"a step of a cookie file's deck, written in place", "jokes", {}, {}, ".deck", false},
      {"a group that lost a member: a shorter deck, written beside and renamed", "mix",
       {"MIX: JOKES WISDOM"}, {"MIX: JOKES"}, ".deck", false},
      {"the cookie directory's snapshot, written in place, and the deck after it", "mix",
       {"MIX: JOKES WISDOM"}, {"MIX: JOKES"}, ".dir", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A board whose caller 5 has been shown one cookie of the deck; each killed run begins
    // from that deck again.
    TempDir board;
    add_cookies(board, "JOKES", numbered("Joke", 5));
    add_cookies(board, "WISDOM", numbered("Wisdom", 5));
    mkdir((board / "state").c_str(), 0700);
    if (row.settled) settle_cookie_dir(board);
    const RunResult first = run_program(argv_of(board, row.name, row.before), board.path);
    ASSERT_EQ(first.status, 0) << first.err;
    // JOKES's place in the deck after that run: a group's first cookie may have come from
    // the other member.
    const int shown = first.err.find("JOKES: the caller's deck, position 1") != std::string::npos;
    const std::string file = deck_file(board);
    const std::string old_deck = read_file(file);
    const std::string key = read_file(board / "state/callers.key");
    // The key and the deck as they were, and no snapshot: the run killed makes it anew.
    auto restore = [&] {
      for (const std::string& n : list_dir(board / "state")) {
        unlink((board / ("state/" + n)).c_str());
      }
      write_file(board / "state/callers.key", key);
      write_file(file, old_deck);
    };

    restore();
    const RunResult trace =
        traced(board, row.name, row.after, "-o \"" + (board / "calls") + "\"");
    ASSERT_EQ(trace.status, 0) << trace.err;
    const std::string new_deck = read_file(file);
    ASSERT_NE(new_deck, old_deck);
    const std::vector<Call> calls =
        calls_from(read_file(board / "calls"), std::string(row.from) + "\"");
    ASSERT_GT(calls.size(), 5u) << read_file(board / "calls");

    for (const Call& call : calls) {
      const std::string at = call.name + " #" + std::to_string(call.occurrence);
      restore();
      const RunResult killed =
          traced(board, row.name, row.after,
                 "-o /dev/null -e inject=" + call.name + ":signal=KILL:when=" +
                     std::to_string(call.occurrence));
      EXPECT_EQ(killed.status, 128 + 9) << at << killed.err;
      const std::string deck = read_file(file);
      EXPECT_TRUE(deck == old_deck || deck == new_deck) << at;

      // The next run goes on from whichever it found: a cookie, from the deck, one step on.
      const RunResult next = run_program(argv_of(board, row.name, row.after), board.path);
      EXPECT_EQ(next.status, 0) << at << next.err;
      EXPECT_EQ(cookie_shown(next).rfind("Joke ", 0), 0u) << at << next.out;
      const int position = shown + (deck == old_deck ? 1 : 2);
      const std::string step = "position " + std::to_string(position) + " of 5";
      EXPECT_NE(next.err.find(step), std::string::npos) << at << next.err;
      EXPECT_EQ(next.err.find("the plain draw"), std::string::npos) << at << next.err;
      // The key, the deck and, once the directory has settled, its snapshot: nothing half
      // made.
      size_t snapshots = 0;
      size_t others = 0;
      for (const std::string& n : list_dir(board / "state")) {
        ++(n.size() > 4 && n.compare(n.size() - 4, 4, ".dir") == 0 ? snapshots : others);
      }
      EXPECT_EQ(others, 2u) << at;
      EXPECT_LE(snapshots, 1u) << at;
      if (row.settled) {
        EXPECT_EQ(snapshots, 1u) << at;
      }
      if (!row.settled) continue;
      // A snapshot cut short, or none, the next run read the directory and made it whole.
      const RunResult after = run_program(argv_of(board, row.name, row.after), board.path);
      EXPECT_EQ(after.status, 0) << at << after.err;
      EXPECT_NE(after.err.find("the cookie directory as the state directory last found it"),
                std::string::npos)
          << at << after.err;
    }
  }
}

}  // namespace
