// A run of vridx killed at the entry of each of its system calls in turn, from the opening of
// the cookie file to its end: whatever call it dies at, the index is the old one or the new
// one, and the next run leaves the new one and no temporary file. strace kills the run
// (its fault injection, -e inject=NAME:signal=KILL:when=K), before the call is made.
//
// A call is named by its name and its count among the calls of that name since the program
// began, so the killed run must make the traced run's calls: each run's directory is laid out
// alike, its trace kept elsewhere, and every run is placed at the same addresses. A sanitizer
// build's runtime reads the process's memory map as it starts: its length changes with where
// the loader put the program's parts, and with it the calls that read it, once it outgrows
// the runtime's buffer. Each killed run is traced too, and must have died at the call it was
// meant to, after the same calls as the traced run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/personality.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "testing/e2e_support.h"
#include "tests/call_trace.h"
#include "tests/vridx_support.h"

namespace {

// A sanitizer build's leak check cannot run under ptrace, and fails the program there.
const std::string kNoLeakCheckUnderTrace = "ASAN_OPTIONS=detect_leaks=0";

// Runs vridx on JOKES.APH in `dir` under strace, its calls traced to the file `trace`, with
// the further options `strace_options`.
RunResult traced_vridx(const std::string& dir, const std::string& trace,
                       const std::string& strace_options) {
  return run_program({"/bin/sh", "-c",
                      "exec strace -o \"$0\" " + strace_options + " " + shell_command(VRIDX_PATH) +
                          " jokes",
                      trace},
                     dir, "", {"LC_ALL=C", kNoLeakCheckUnderTrace});
}

// Places the test's children, and theirs, at the same addresses on every run while it lives
// (the personality is inherited through fork and exec), where the system allows it.
struct FixedLayout {
  int before = personality(0xffffffff);
  FixedLayout() {
    if (before != -1) personality(static_cast<unsigned long>(before) | ADDR_NO_RANDOMIZE);
  }
  ~FixedLayout() {
    if (before != -1) personality(static_cast<unsigned long>(before));
  }
};

TEST(VridxCrash, KilledAtAnyCallLeavesTheOldIndexOrTheNew) {
  if (system("command -v strace >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "strace is not installed: the runs cannot be killed at their calls";
  }
  const std::string kOld = index_of({4});  // the index of a cookie file before
  struct Row {
    const char* what;
    bool old_index;  // JOKES.idx holds kOld before the run; else there is none
    bool linked;     // JOKES.idx is a link to store/jokes.index, where the index is
  } rows[] = {
      {"an old index replaced", true, false},
      {"a first index made", false, false},
      {"an old index replaced through a link", true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    auto set_up = [&](const TempDir& dir) {
      mkdir((dir / "store").c_str(), 0755);
      write_file(dir / "JOKES.APH", kJokes);
      const std::string index = row.linked ? dir / "store/jokes.index" : dir / "JOKES.idx";
      if (row.old_index) write_file(index, kOld);
      if (row.linked) {
        EXPECT_EQ(symlink("store/jokes.index", (dir / "JOKES.idx").c_str()), 0);
      }
      return index;
    };
    const Names cookies_after = {"JOKES.APH", "JOKES.idx", "store"};
    const Names store_after = row.linked ? Names{"jokes.index"} : Names{};

    const FixedLayout fixed_layout;
    TempDir traces;  // beside the cookie files, a trace would be one more name in the listing
    TempDir traced;
    set_up(traced);
    RunResult trace = traced_vridx(traced.path, traces / "calls", "");
    ASSERT_EQ(trace.status, 0) << trace.err;
    const std::vector<Call> calls = calls_from(read_file(traces / "calls"), "\"JOKES.APH\"");
    ASSERT_GT(calls.size(), 10u) << read_file(traces / "calls");

    for (size_t k = 0; k < calls.size(); ++k) {
      const Call& call = calls[k];
      const std::string at = call.name + " #" + std::to_string(call.occurrence);
      TempDir dir;
      const std::string index = set_up(dir);
      RunResult killed = traced_vridx(dir.path, traces / "killed",
                                      "-e inject=" + call.name + ":signal=KILL:when=" +
                                          std::to_string(call.occurrence));
      EXPECT_EQ(killed.status, 128 + 9) << at << killed.err;
      // It died at that call, after the calls the traced run made before it.
      const std::vector<Call> before_kill(calls.begin(), calls.begin() + static_cast<long>(k) + 1);
      EXPECT_EQ(text_of(calls_from(read_file(traces / "killed"), "\"JOKES.APH\"")),
                text_of(before_kill))
          << at;
      const bool old_or_none = row.old_index ? file_exists(index) && read_file(index) == kOld
                                             : !file_exists(index);
      const bool whole_new = file_exists(index) && read_file(index) == kJokesIndex;
      EXPECT_TRUE(old_or_none || whole_new) << at;

      RunResult next = vridx({"jokes"}, dir.path);
      EXPECT_EQ(next.status, 0) << at << next.out;
      EXPECT_TRUE(file_exists(index) && read_file(index) == kJokesIndex) << at;
      EXPECT_EQ(list_dir(dir.path), cookies_after) << at;  // no temporary file
      EXPECT_EQ(list_dir(dir / "store"), store_after) << at;
    }
  }
}

}  // namespace
