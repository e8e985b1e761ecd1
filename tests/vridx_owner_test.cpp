// root running vridx over a user's board while the user moves its directories and links: the
// user's directory swapped for a link to a directory of root's, at the worst moment and in a
// loop against many runs, and links to files the user cannot read. Nothing is made, replaced
// or read where the user could not do it without vridx.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "testing/e2e_support.h"
#include "tests/vridx_support.h"

namespace {

constexpr uid_t kUser = 4321;

// The board of the reproducer: top/home (the user's) holds c/, the cookie folder with RACE.APH,
// and x, the user's link to top/etc, a directory of root's that stands for /etc.
struct SwapBoard {
  TempDir top;
  std::string home = top / "home";
  std::string etc = top / "etc";

  SwapBoard() {
    chmod(top.path.c_str(), 0755);  // the user reaches their home
    for (const std::string& dir : {home, home + "/c"}) {
      EXPECT_EQ(mkdir(dir.c_str(), 0755), 0);
      EXPECT_EQ(chown(dir.c_str(), kUser, kUser), 0);
    }
    EXPECT_EQ(mkdir(etc.c_str(), 0755), 0);
    write_file(home + "/c/RACE.APH", kJokes);
    EXPECT_EQ(chown((home + "/c/RACE.APH").c_str(), kUser, kUser), 0);
    EXPECT_EQ(symlink(etc.c_str(), (home + "/x").c_str()), 0);
    EXPECT_EQ(lchown((home + "/x").c_str(), kUser, kUser), 0);
  }

  // The user's move: c and x trade places.
  bool swap() const {
    return renameat2(AT_FDCWD, (home + "/c").c_str(), AT_FDCWD, (home + "/x").c_str(),
                     RENAME_EXCHANGE) == 0;
  }
};

// The user's moves of the reproducer, at the worst moments: once vridx has looked at the
// index's name, the cookie folder swapped for the link to root's directory; once it reads the
// cookie file, swapped back, so that the cookie file's name stands for the file read when the
// scan ends. The index is made or replaced in the folder vridx read, and root's directory
// stays as it was.
TEST(VridxOwner, SwapsAtTheIndexLeadNoWriteElsewhere) {
  if (geteuid() != 0) GTEST_SKIP() << "skipped: indexing another user's board as root needs root";
  if (!have_strace()) GTEST_SKIP() << "skipped: strace is missing, which stops vridx for the swap";
  struct Row {
    const char* what;
    bool index_exists;  // the user's RACE.idx in c, and one of root's in etc
  } rows[] = {
      {"no index yet", false},
      {"an index of the user's, one of root's of the same name", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SwapBoard board;
    const std::string index = board.home + "/c/RACE.idx";
    if (row.index_exists) {
      write_file(index, "the user's");
      ASSERT_EQ(chown(index.c_str(), kUser, kUser), 0);
      write_file(board.etc + "/RACE.idx", "root's");
    }
    const Names etc_before = list_dir(board.etc);
    int swaps = 0;
    auto at_stop = [&](const std::string& call) {
      const bool names_index = call.find("RACE.idx") != std::string::npos;
      const bool reads = call.rfind("read", 0) == 0 || call.rfind("pread64", 0) == 0;
      if ((swaps == 0 && names_index) || (swaps == 1 && reads)) {
        EXPECT_TRUE(board.swap()) << call;
        ++swaps;
      }
    };
    // The index's name as a walk within the folder gives it, and as a path; the cookie file
    // by the descriptors of its reads, in either place of the folder. Its status is asked by
    // newfstatat on x86-64, by statx on i386 and armhf: by every call that asks it (%%stat).
    const int status = run_vridx_stepped(
        "%%stat,read,pread64",
        {"RACE.idx", index, board.home + "/c/RACE.APH", board.home + "/x/RACE.APH"},
        {board.home + "/c/race"}, board.top.path, board.top / "trace", board.top / "out",
        at_stop);
    EXPECT_EQ(swaps, 2) << read_file(board.top / "trace");
    EXPECT_EQ(status, 0) << read_file(board.top / "out") << read_file(board.top / "trace");
    EXPECT_EQ(list_dir(board.etc), etc_before);
    if (row.index_exists) {
      EXPECT_EQ(read_file(board.etc + "/RACE.idx"), "root's");
    }
    EXPECT_TRUE(read_file(index) == kJokesIndex);
  }
}

// The reproducer's loop: runs of vridx as root while the user swaps the folder and the link
// as fast as they can. A run indexes the folder or refuses the link; none makes a file in root's
// directory.
TEST(VridxOwner, RunsAgainstASwappingUserMakeNothingElsewhere) {
  if (geteuid() != 0) GTEST_SKIP() << "skipped: indexing another user's board as root needs root";
  SwapBoard board;
  struct Swapper {
    pid_t pid;
    ~Swapper() {
      if (pid > 0) kill(pid, SIGKILL);
      if (pid > 0) waitpid(pid, nullptr, 0);
    }
  } swapper{fork()};
  ASSERT_NE(swapper.pid, -1);
  if (swapper.pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kUser) != 0 || setuid(kUser) != 0) _exit(126);
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // after the change of user, which clears it
    for (;;) board.swap();
  }
  int indexed = 0;
  int refused = 0;
  for (int run = 0; run < 400; ++run) {
    RunResult r = vridx({board.home + "/c/race"}, board.top.path);
    ASSERT_EQ(list_dir(board.etc), Names{}) << "run " << run << " made a file there: " << r.out;
    if (r.status == 0) {
      ++indexed;
    } else {
      ++refused;
    }
    // Each run finds no index, as the reproducer's did.
    for (const char* folder : {"/c/RACE.idx", "/x/RACE.idx"}) unlink((board.home + folder).c_str());
  }
  EXPECT_EQ(indexed + refused, 400);
  RecordProperty("indexed", indexed);
}

// Links in a user's folder to files the user cannot read: root's vridx reads none of them,
// writes no index that tells where their "**" lines stand and checks nothing of them. A link to
// the user's own file is indexed.
TEST(VridxOwner, ReadsThroughAUsersLinkOnlyWhatTheyOwn) {
  if (geteuid() != 0) GTEST_SKIP() << "skipped: making a link of another user needs root";
  TempDir top;
  const std::string c = top / "c";
  ASSERT_EQ(mkdir(c.c_str(), 0755), 0);
  ASSERT_EQ(chown(c.c_str(), kUser, kUser), 0);
  write_file(top / "shadow", kJokes);  // root's, readable by root alone
  ASSERT_EQ(chmod((top / "shadow").c_str(), 0600), 0);
  write_file(c + "/own", kJokes);
  ASSERT_EQ(chown((c + "/own").c_str(), kUser, kUser), 0);
  for (const auto& [name, target] : {std::pair{"SHADOW.APH", top / "shadow"},
                                     std::pair{"OWN.APH", c + "/own"}}) {
    ASSERT_EQ(symlink(target.c_str(), (c + "/" + name).c_str()), 0);
    ASSERT_EQ(lchown((c + "/" + name).c_str(), kUser, kUser), 0);
  }
  RunResult r = vridx({"*"}, c);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("\nError Opening SHADOW.APH"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(summary("OWN.APH", 2)), std::string::npos) << r.out;
  EXPECT_EQ(list_dir(c), (Names{"OWN.APH", "OWN.idx", "SHADOW.APH", "own"}));
  // Nor does the check tell anything of it.
  RunResult checked = vridx({"--check", "*"}, c);
  EXPECT_NE(checked.out.find("\nSHADOW.APH: cannot be read: another user's link leads to what "
                             "that user does not own\n"),
            std::string::npos)
      << checked.out;
  EXPECT_NE(checked.out.find("\nOWN.APH: 2 cookies, index current"), std::string::npos)
      << checked.out;
}

}  // namespace
