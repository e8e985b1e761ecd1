// Runs of vridx that overlap on one cookie file, files that change during their scan, and
// runs that die: the index left is always whole and fits the cookie file as it is last
// indexed. A large sparse cookie file keeps a run busy scanning; the tests wait for what a
// run does (its temporary file, made once it holds the lock), never for a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "testing/e2e_support.h"
#include "tests/vridx_support.h"

namespace {

constexpr off_t kSlowSize = 512L * 1024 * 1024;

// A cookie file with many cookies at its start and a long hole after them.
void write_slow_file(const std::string& path) {
  std::string cookies;
  for (int i = 0; i < 5000; ++i) cookies += "**\r\nA\r\n";  // enough to start writing
  write_file(path, cookies);
  ASSERT_EQ(truncate(path.c_str(), kSlowSize), 0);
}

// Starts vridx on `argument` in `dir`, its output going to the file `out`.
pid_t start_vridx(const std::string& dir, const std::string& argument, const std::string& out) {
  return start_child({VRIDX_PATH, argument}, [&] {
    if (chdir(dir.c_str()) != 0) _exit(126);
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
  });
}

// Waits until the temporary file of the index `index` stands in `dir` (or `pid` has ended).
bool wait_for_temporary(const std::string& dir, const std::string& index, pid_t pid) {
  for (;;) {
    for (const std::string& name : list_dir(dir)) {
      if (name.rfind("." + index + ".", 0) == 0) return true;
    }
    if (waitpid(pid, nullptr, WNOHANG) != 0) return false;
    usleep(500);
  }
}

enum class Edit { kTruncate, kInPlace, kNewFile };

// Changes the cookie file: truncates it to 1 MiB, or cuts it to two cookies as an editor
// saves it, in place or as a new file that takes the old one's name.
void edit(const std::string& path, Edit how) {
  switch (how) {
    case Edit::kTruncate:
      ASSERT_EQ(truncate(path.c_str(), 1024 * 1024), 0);
      break;
    case Edit::kInPlace:
      write_file(path, kJokes);  // truncates the same file and writes it anew
      break;
    case Edit::kNewFile:
      write_file(path + ".new", kJokes);
      ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
      break;
  }
}

// A slow run whose cookie file changes during its scan writes no index; a quick run after
// the edit (which waits for the slow one's lock while the file is the same) writes its own.
TEST(VridxOverlap, AFileThatChangesDuringItsScanGetsNoIndexFromIt) {
  struct Row {
    const char* what;
    Edit how;
    bool quick_run;
    std::string index_after;
  } rows[] = {
      {"truncated during its scan: the old index stays", Edit::kTruncate, false, "old index"},
      {"cut in place, then indexed again", Edit::kInPlace, true, kJokesIndex},
      {"cut into a new file, then indexed again", Edit::kNewFile, true, kJokesIndex},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir, logs;
    write_slow_file(dir / "BIG.APH");
    write_file(dir / "BIG.idx", "old index");
    pid_t slow = start_vridx(dir.path, "big", logs / "slow");
    ASSERT_TRUE(wait_for_temporary(dir.path, "BIG.idx", slow));  // its scan is under way
    edit(dir / "BIG.APH", row.how);
    if (row.quick_run) {
      RunResult quick = vridx({"big"}, dir.path);
      EXPECT_EQ(quick.status, 0) << quick.out;
      EXPECT_NE(quick.out.find("\n 2 Cookies were indexed"), std::string::npos) << quick.out;
    }
    EXPECT_EQ(wait_child(slow), 1);
    EXPECT_NE(read_file(logs / "slow").find(
                  "\nError reading BIG.APH: the file changed while it was read"),
              std::string::npos)
        << read_file(logs / "slow");
    EXPECT_TRUE(read_file(dir / "BIG.idx") == row.index_after);
    EXPECT_EQ(list_dir(dir.path), (Names{"BIG.APH", "BIG.idx"}));
  }
}

// An edit that keeps the file's size, made within the second of the one before it, differs
// from it only in the nanoseconds of its modification time: a run that read the file before the
// edit writes no index from what it read.
TEST(VridxOverlap, ASameSizeEditWithinTheSecondIsSeen) {
  if (!have_strace()) GTEST_SKIP() << "skipped: strace is missing, which stops vridx at its read";
  TempDir dir;
  write_file(dir / "JOKES.APH", kJokes);
  write_file(dir / "JOKES.idx", "old index");
  struct stat before;
  ASSERT_EQ(stat((dir / "JOKES.APH").c_str(), &before), 0);
  // The same length, the separators elsewhere.
  const std::string edited = "Rain today.\r\n**\r\nSun tomorrow.\r\n**\r\nKeep calm.\r\n";
  ASSERT_EQ(edited.size(), kJokes.size());
  bool edited_once = false;
  auto at_stop = [&](const std::string& call) {
    if (edited_once || call.rfind("pread64", 0) != 0) return;
    edited_once = true;
    write_file(dir / "JOKES.APH", edited);
    timespec times[2] = {before.st_atim, before.st_mtim};
    times[1].tv_nsec = before.st_mtim.tv_nsec == 0 ? 1 : before.st_mtim.tv_nsec - 1;
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "JOKES.APH").c_str(), times, 0), 0);
  };
  const int status = run_vridx_stepped("pread64", {dir / "JOKES.APH"}, {"jokes"}, dir.path,
                                       dir / "trace", dir / "out", at_stop);
  EXPECT_TRUE(edited_once) << read_file(dir / "trace");
  EXPECT_EQ(status, 1);
  EXPECT_NE(read_file(dir / "out").find(
                "\nError reading JOKES.APH: the file changed while it was read"),
            std::string::npos)
      << read_file(dir / "out");
  EXPECT_EQ(read_file(dir / "JOKES.idx"), "old index");
}

// A signal that can be caught, whichever, ends a run without its temporary file and with the
// old index as it was. One that cannot be caught leaves the temporary file; the next run on
// the same cookie file, holding its lock, removes it, and leaves those of other indexes.
TEST(VridxOverlap, RunsEndedBySignalsLeaveNoTemporaryFile) {
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE,
                            SIGVTALRM, SIGRTMIN + 2, SIGKILL}) {
    SCOPED_TRACE(signal_number);
    TempDir dir, logs;
    write_slow_file(dir / "SLOW.APH");
    write_file(dir / "SLOW.idx", "old");
    write_file(dir / ".OTHER.idx.Ab12Cd", "another index's");
    const Names left = {".OTHER.idx.Ab12Cd", "SLOW.APH", "SLOW.idx"};
    pid_t pid = start_vridx(dir.path, "slow", logs / "out");
    ASSERT_TRUE(wait_for_temporary(dir.path, "SLOW.idx", pid));
    kill(pid, signal_number);
    EXPECT_EQ(wait_child(pid), 128 + signal_number);
    EXPECT_TRUE(read_file(dir / "SLOW.idx") == "old");
    if (signal_number != SIGKILL) {
      EXPECT_EQ(list_dir(dir.path), left);
      continue;
    }
    EXPECT_EQ(list_dir(dir.path).size(), 4u);  // the killed run's temporary file is there
    edit(dir / "SLOW.APH", Edit::kInPlace);
    RunResult next = vridx({"slow"}, dir.path);
    EXPECT_EQ(next.status, 0) << next.out;
    EXPECT_TRUE(read_file(dir / "SLOW.idx") == kJokesIndex);
    EXPECT_EQ(list_dir(dir.path), left);
  }
}

// A temporary file of the index is removed only when its writer is gone: a living writer
// holds its lock.
TEST(VridxOverlap, LeavesTheTemporaryFileOfALivingWriter) {
  TempDir dir;
  write_file(dir / "JOKES.APH", kJokes);
  write_file(dir / "JOKES.idx", "old");
  write_file(dir / ".JOKES.idx.Ab12Cd", "a living run's");
  int held = open((dir / ".JOKES.idx.Ab12Cd").c_str(), O_RDONLY);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  RunResult r = vridx({"jokes"}, dir.path);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(list_dir(dir.path), (Names{".JOKES.idx.Ab12Cd", "JOKES.APH", "JOKES.idx"}));
  close(held);  // its writer is gone
  write_file(dir / "JOKES.idx", "old");
  r = vridx({"jokes"}, dir.path);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(list_dir(dir.path), (Names{"JOKES.APH", "JOKES.idx"}));
  EXPECT_TRUE(read_file(dir / "JOKES.idx") == kJokesIndex);
}

// The cookie files of `dir` in the order a run of vridx finds them.
Names directory_order(const std::string& dir) {
  Names names;
  DIR* d = opendir(dir.c_str());
  while (const dirent* entry = d ? readdir(d) : nullptr) {
    if (entry->d_name[0] != '.') names.push_back(entry->d_name);
  }
  if (d) closedir(d);
  return names;
}

// Twins, cookie files whose names differ only in case, share one index. A run that comes to
// one while another run writes that index from the other waits for it, and leaves its
// temporary file alone: both runs end well, and one index stands, the later run's.
TEST(VridxOverlap, TwinRunsWaitForEachOther) {
  TempDir dir, logs;
  write_file(dir / "JOKES.APH", "");
  write_file(dir / "jokes.aph", "");
  write_file(dir / "JOKES.IDX", kJokesIndex);  // the quick twin's: its run writes nothing
  Names order = directory_order(dir.path);
  order.erase(std::remove(order.begin(), order.end(), "JOKES.IDX"), order.end());
  ASSERT_EQ(order.size(), 2u);
  // The first found is quick and the second slow: the second run starts on the first twin
  // while the first run writes the index from the second.
  write_file(dir / order[0], kJokes);
  write_slow_file(dir / order[1]);
  pid_t first = start_vridx(dir.path, "jokes", logs / "first");
  ASSERT_TRUE(wait_for_temporary(dir.path, "JOKES.IDX", first));
  pid_t second = start_vridx(dir.path, "jokes", logs / "second");
  EXPECT_EQ(wait_child(first), 0) << read_file(logs / "first");
  EXPECT_EQ(wait_child(second), 0) << read_file(logs / "second");
  EXPECT_EQ(list_dir(dir.path), (Names{"JOKES.APH", "JOKES.IDX", "jokes.aph"}));
  // The second run indexed the slow twin last: 5000 records, from offset 4 on.
  const std::string index = read_file(dir / "JOKES.IDX");
  EXPECT_EQ(index.size(), 5000u * 4);
  EXPECT_EQ(index.substr(0, 4), index_of({4}));
}

}  // namespace
