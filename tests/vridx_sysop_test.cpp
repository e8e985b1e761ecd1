// The sysop's mistakes and what vridx says about them, and which index it replaces: the
// built program on real files in a temporary directory.
#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/door_support.h"
#include "testing/e2e_support.h"
#include "tests/vridx_support.h"

namespace {

const std::string kLongName = "the door names cookie files by at most 8 characters: ";
const std::string kNoSeparator = "\nno line holds exactly **";
const std::string kFortuneHint =
    "\nlines of a single % separate fortunes: docs/cookies.md tells how to turn a fortune file "
    "into a cookie file";

const std::string kNoDefault =
    "DEFAULT.APH: the door shows a cookie of it when it cannot show the one asked for";

// A sanitizer build's leak check cannot run under ptrace, and fails the program there.
const std::string kNoLeakCheckUnderTrace = "ASAN_OPTIONS=detect_leaks=0";

TEST(VridxSysop, EveryMistakeIsNamed) {
  const std::string long_base(251, 'n');  // with ".aph" the longest name a file may have
  struct Row {
    const char* what;
    std::map<std::string, std::string> files;
    Names args;
    std::string messages;  // what follows the banner, the final line feed left out
    int status;
  } rows[] = {
      {"a name that matches nothing", {}, {"nosuch"}, "\nNo cookie file matches nosuch", 1},
      {"a directory is no cookie file", {{"COOKIES/", ""}}, {"COOKIES"},
       "\nNo cookie file matches COOKIES", 1},
      {"a directory's contents need a pattern", {{"COOKIES/", ""}}, {"COOKIES/"},
       "\nNo cookie file matches COOKIES/", 1},
      {"the other arguments are still indexed", {{"JOKES.APH", kJokes}}, {"nosuch", "jokes"},
       "\nNo cookie file matches nosuch" + summary("JOKES.APH", 2), 1},
      {"a name of 8 characters is shown", {{"COMPUTER.APH", kJokes}}, {"computer"},
       summary("COMPUTER.APH", 2), 0},
      // A name counts to its first 8 characters, as the door cuts the name it is given.
      {"a longer name reads as the door reads it", {{"LONGNAME.APH", kJokes}}, {"longname9"},
       summary("LONGNAME.APH", 2), 0},
      {"and finds no file of the longer name",
       {{"LONGNAME9.APH", kJokes}}, {"longname9"},
       "\nNo cookie file matches longname9 (read as longname.aph: a name counts to 8 characters, "
       "as the door cuts it)", 1},
      {"which a wildcard finds, and is warned of", {{"LONGNAME9.APH", kJokes}}, {"long*"},
       summary("LONGNAME9.APH", 2) + "\n" + kLongName + "LONGNAME9 cannot be shown", 0},
      {"a cookie name of 255 bytes still gets its index", {{long_base + ".aph", kJokes}},
       {"n*"}, summary(long_base + ".aph", 2) + "\n" + kLongName + long_base +
       " cannot be shown", 0},
      {"an empty file", {{"EMPTY.APH", ""}}, {"empty"}, summary("EMPTY.APH", 0) + kNoSeparator, 0},
      // The door falls back to DEFAULT.APH: a run over a whole cookie folder says when it
      // is missing there.
      {"a whole folder without the default", {{"JOKES.APH", kJokes}}, {"*"},
       summary("JOKES.APH", 2) + "\nno " + kNoDefault, 0},
      {"a folder's pattern without the default", {{"COOKIES/", ""}, {"COOKIES/JOKES.APH", kJokes}},
       {"COOKIES\\*.*"}, summary("COOKIES/JOKES.APH", 2) + "\nno COOKIES/" + kNoDefault, 0},
      {"the default in any case", {{"default.aph", kJokes}}, {"*"}, summary("default.aph", 2),
       0},
      {"a single file of a folder without the default", {{"JOKES.APH", kJokes}}, {"jokes"},
       summary("JOKES.APH", 2), 0},
      {"an empty folder", {}, {"*"}, "\nNo cookie file matches *", 1},
      {"a fortune file", {{"FORTUNE.APH", "Rain.\r\n%\r\nSun.\r\n%\r\n"}}, {"fortune"},
       summary("FORTUNE.APH", 0) + kNoSeparator + kFortuneHint, 0},
      {"a fortune file in LF text", {{"FORTUNE.APH", "Rain.\n%\nSun.\n%"}}, {"fortune"},
       summary("FORTUNE.APH", 0) + kNoSeparator + kFortuneHint, 0},
      {"separator lines with nothing after them", {{"SEPS.APH", "**\r\n**\r\n"}}, {"seps"},
       summary("SEPS.APH", 0) + "\nno text follows a line of exactly **", 0},
      {"a line of two stars and a blank is no separator", {{"BLANK.APH", "** \r\nA\r\n"}},
       {"blank"}, summary("BLANK.APH", 0) + kNoSeparator, 0},
      // A UTF-8 byte order mark is no part of the first line: a "**" after it is a separator.
      {"UTF-8 text that an editor marked", {{"MARKED.APH", "\xEF\xBB\xBF**\r\nA\r\n**\r\nB\r\n"}},
       {"marked"}, summary("MARKED.APH", 2), 0},
      {"the mark before a first line of text", {{"MARKED.APH", "\xEF\xBB\xBFHi\r\n"}},
       {"marked"}, summary("MARKED.APH", 0) + kNoSeparator, 0},
      {"the mark before a separator line alone", {{"MARKED.APH", "\xEF\xBB\xBF**\r\n"}},
       {"marked"}, summary("MARKED.APH", 0) + "\nno text follows a line of exactly **", 0},
      {"the index the door reads is replaced, its twin named",
       {{"JOKES.APH", kJokes}, {"JOKES.IDX", "stale"}, {"jokes.idx", "stale"}}, {"jokes"},
       summary("JOKES.APH", 2) +
           "\nthe door reads JOKES.IDX, not jokes.idx: that index is left as it was", 0},
      {"the index the door reads, not the one spelled as the cookie file",
       {{"jokes.aph", kJokes}, {"jokes.idx", "stale"}, {"JOKES.IDX", "stale"}}, {"jokes"},
       summary("jokes.aph", 2) +
           "\nthe door reads JOKES.IDX, not jokes.idx: that index is left as it was", 0},
  };
  for (const Row& row : rows) {
    TempDir dir;
    for (const auto& [name, bytes] : row.files) {
      if (name.back() == '/') {
        mkdir((dir / name).c_str(), 0755);
      } else {
        write_file(dir / name, bytes);
      }
    }
    RunResult r = vridx(row.args, dir.path);
    EXPECT_EQ(r.out, kBanner + "\n" + row.messages + "\n") << row.what;
    EXPECT_EQ(r.status, row.status) << row.what;
    EXPECT_EQ(r.err, "") << row.what;
    for (const std::string& name : list_dir(dir.path)) {
      EXPECT_NE(name[0], '.') << row.what << ": a temporary file was left: " << name;
    }
  }
}

// Names from outside (a user's file names, the sysop's arguments) reach the sysop's terminal
// with their control bytes and broken UTF-8 escaped: no title set, no screen cleared, no line
// forged; UTF-8 names read as they are.
TEST(VridxSysop, NamesReachTheTerminalEscaped) {
  struct Row {
    const char* what;
    std::string file;  // a cookie file made, or "" for none
    std::string argument;
    std::string shown;  // a message vridx writes
  } rows[] = {
      {"a title, a clear and a colour in a cookie file's name",
       "A\033]0;OWNED\a\033[2J\033[1;31mB.APH", "*",
       summary("A\\x1b]0;OWNED\\x07\\x1b[2J\\x1b[1;31mB.APH", 2)},
      {"line feeds that would forge a summary", "X\nFake line: 999 Cookies were indexed\nY.APH",
       "x*", summary("X\\x0aFake line: 999 Cookies were indexed\\x0aY.APH", 2)},
      {"the 8-bit CSI in UTF-8 and a Latin-1 byte", "K\xC2\x9B" "2J\xE9.APH", "k*",
       summary("K\\xc2\\x9b2J\\xe9.APH", 2)},
      {"a UTF-8 name", "K\xC3\xB6KE.APH", "k*", summary("K\xC3\xB6KE.APH", 2)},
      {"an argument that matches nothing", "", "\033[2Jnone",
       "\nNo cookie file matches \\x1b[2Jnone"},
  };
  for (const Row& row : rows) {
    TempDir dir;
    if (!row.file.empty()) write_file(dir / row.file, kJokes);
    RunResult r = vridx({row.argument}, dir.path);
    EXPECT_NE(r.out.find(row.shown + "\n"), std::string::npos) << row.what << ": " << r.out;
    EXPECT_EQ(r.out.find('\033'), std::string::npos) << row.what;
    EXPECT_EQ(r.out.find("\nFake line"), std::string::npos) << row.what;
  }
}

// Two cookie files whose names differ only in case get one index between them, and the door
// opens one of them by any spelling: vridx names both, after each one's summary.
TEST(VridxSysop, NamesCookieFilesThatDifferOnlyInCase) {
  TempDir dir;
  write_file(dir / "jokes.aph", kJokes);
  write_file(dir / "JOKES.APH", kJokes);
  RunResult r = vridx({"jokes"}, dir.path);
  EXPECT_EQ(r.status, 0) << r.out;
  for (const auto& [one, other] : {std::pair{"jokes.aph", "JOKES.APH"},
                                   std::pair{"JOKES.APH", "jokes.aph"}}) {
    const std::string warning = summary(one, 2) + "\n" + one + " and " + other +
                                " differ only in case: the door shows one of them, and they "
                                "share one index: rename one\n";
    EXPECT_NE(r.out.find(warning), std::string::npos) << r.out;
  }
}

// The door finds its index without regard to case; vridx replaces that very file, so that
// a cookie file has one index, and the door reads it by either name.
TEST(VridxSysop, OneIndexForEveryCaseOfTheName) {
  struct Row {
    const char* what;
    Names files;      // besides the cookie file jokes.aph
    Names after;      // the directory afterwards
    std::string replaced;
    Names door_names;  // the names by which the door then shows only whole cookies
  } rows[] = {
      {"no index yet: the indexer's own name", {}, {"jokes.aph", "jokes.idx"}, "jokes.idx",
       {"jokes", "JOKES", "Jokes"}},
      {"an old index in capitals", {"JOKES.IDX"}, {"JOKES.IDX", "jokes.aph"}, "JOKES.IDX",
       {"jokes", "JOKES", "Jokes"}},
      {"an old index in another mix", {"Jokes.Idx"}, {"Jokes.Idx", "jokes.aph"}, "Jokes.Idx",
       {"jokes", "JOKES", "Jokes"}},
      // Two indexes: the first in byte order is the one replaced and the one the door
      // reads, however its caller spells the name (vridx names the other).
      {"of two, the first in byte order", {"jokes.IDX", "JOKES.idx"},
       {"JOKES.idx", "jokes.IDX", "jokes.aph"}, "JOKES.idx", {"jokes", "JOKES", "Jokes"}},
      {"of two, not the one spelled as the cookie file", {"jokes.idx", "JOKES.IDX"},
       {"JOKES.IDX", "jokes.aph", "jokes.idx"}, "JOKES.IDX", {"jokes", "JOKES", "Jokes"}},
  };
  for (const Row& row : rows) {
    TempDir board;
    mkdir((board / "COOKIES").c_str(), 0755);
    write_file(board / "COOKIES/jokes.aph", kJokes);
    for (const std::string& name : row.files) write_file(board / ("COOKIES/" + name), "stale");
    RunResult r = vridx({"jokes"}, board / "COOKIES");
    EXPECT_EQ(r.status, 0) << row.what << r.out;
    EXPECT_EQ(list_dir(board / "COOKIES"), row.after) << row.what;
    EXPECT_EQ(read_file(board / ("COOKIES/" + row.replaced)), kJokesIndex) << row.what;
    if (kDoorFile == nullptr) continue;  // the door is not built: nothing reads the index
    for (const std::string& name : row.door_names) {
      for (int clock = 0; clock < 8; ++clock) {
        RunResult shown = pick(board.path, name, clock);
        ASSERT_EQ(shown.status, 0) << shown.err;
        EXPECT_TRUE(shown.out == "\nRain today.\nSun tomorrow.\n" || shown.out == "\nKeep calm.\n")
            << row.what << ", door name " << name << ": " << shown.out;
      }
    }
  }
}

// A symbolic link in the index's place is written through, and the link stays.
TEST(VridxSysop, WritesThroughALinkedIndex) {
  TempDir dir;
  mkdir((dir / "store").c_str(), 0755);
  mkdir((dir / "cookies").c_str(), 0755);
  write_file(dir / "cookies/JOKES.APH", kJokes);
  write_file(dir / "cookies/NEW.APH", kJokes);
  write_file(dir / "store/jokes.index", "stale");
  ASSERT_EQ(symlink("../store/jokes.index", (dir / "cookies/JOKES.IDX").c_str()), 0);
  ASSERT_EQ(symlink("JOKES.IDX", (dir / "cookies/Hop.IDX").c_str()), 0);
  write_file(dir / "cookies/HOP.APH", kJokes);
  // A link that leads to no file yet: the file is made where it leads.
  ASSERT_EQ(symlink((dir / "store/new.index").c_str(), (dir / "cookies/NEW.idx").c_str()), 0);
  RunResult r = vridx({"*"}, dir / "cookies");
  EXPECT_EQ(r.status, 0) << r.out;
  for (const char* link : {"cookies/JOKES.IDX", "cookies/Hop.IDX", "cookies/NEW.idx"}) {
    struct stat st;
    ASSERT_EQ(lstat((dir / link).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << link << " is no link any more";
  }
  EXPECT_EQ(read_file(dir / "store/jokes.index"), kJokesIndex);
  EXPECT_EQ(read_file(dir / "store/new.index"), kJokesIndex);
  EXPECT_EQ(list_dir(dir / "store"), (Names{"jokes.index", "new.index"}));
  EXPECT_EQ(list_dir(dir / "cookies"),
            (Names{"HOP.APH", "Hop.IDX", "JOKES.APH", "JOKES.IDX", "NEW.APH", "NEW.idx"}));
}

// A link that another user made in the index's place leads vridx only to what that user
// owns: root indexing a user's board does not replace a file of root's through it.
TEST(VridxSysop, FollowsAnotherUsersLinkOnlyToTheirOwnFiles) {
  if (geteuid() != 0) GTEST_SKIP() << "making a link of another user needs root";
  const uid_t user = 4321;
  struct Row {
    const char* what;
    bool target_is_users;  // the file the link leads to, or the directory it would be made in
    bool target_exists;
    int status;
  } rows[] = {
      {"to a file of root's", false, true, 1},
      {"to a new file in a directory of root's", false, false, 1},
      {"to a file of the user's own", true, true, 0},
      {"to a new file in a directory of the user's own", true, false, 0},
  };
  for (const Row& row : rows) {
    TempDir dir;
    mkdir((dir / "store").c_str(), 0755);
    mkdir((dir / "cookies").c_str(), 0755);
    if (row.target_is_users) {
      ASSERT_EQ(chown((dir / "store").c_str(), user, user), 0);
    }
    write_file(dir / "cookies/JOKES.APH", kJokes);
    if (row.target_exists) {
      write_file(dir / "store/target", "precious");
      if (row.target_is_users) {
        ASSERT_EQ(chown((dir / "store/target").c_str(), user, user), 0);
      }
    }
    ASSERT_EQ(symlink((dir / "store/target").c_str(), (dir / "cookies/JOKES.IDX").c_str()), 0);
    ASSERT_EQ(lchown((dir / "cookies/JOKES.IDX").c_str(), user, user), 0);
    RunResult r = vridx({"jokes"}, dir / "cookies");
    EXPECT_EQ(r.status, row.status) << row.what << r.out;
    if (row.status == 0) {
      EXPECT_EQ(read_file(dir / "store/target"), kJokesIndex) << row.what;
    } else {
      EXPECT_EQ(r.out, kBanner + "\n\nError opening Index File JOKES.IDX\n") << row.what;
      EXPECT_EQ(list_dir(dir / "store"), row.target_exists ? Names{"target"} : Names{})
          << row.what;
      if (row.target_exists) {
        EXPECT_EQ(read_file(dir / "store/target"), "precious") << row.what;
      }
    }
  }
}

// Root indexes a user's board, where the user's link JOKES.IDX leads to d/victim, the user's
// own file. At the first read of the cookie file, after vridx checked the link, the user
// renames d and puts in its place a link to a directory of root's. Every later step goes
// through the directory that was checked: root's file of the same name stays as it was.
TEST(VridxSysop, AReplacedDirectoryLeadsNoWriteElsewhere) {
  if (geteuid() != 0) GTEST_SKIP() << "indexing another user's board as root needs root";
  if (system("command -v strace >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "strace is not installed: it stops vridx at its first read for the swap";
  }
  const uid_t user = 4321;
  TempDir top;
  const std::string board = top / "board";
  for (const std::string& dir : {board, board + "/d"}) {
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    ASSERT_EQ(chown(dir.c_str(), user, user), 0);
  }
  write_file(board + "/JOKES.APH", kJokes);
  write_file(board + "/d/victim", "the user's");
  ASSERT_EQ(chown((board + "/d/victim").c_str(), user, user), 0);
  ASSERT_EQ(symlink("d/victim", (board + "/JOKES.IDX").c_str()), 0);
  ASSERT_EQ(lchown((board + "/JOKES.IDX").c_str(), user, user), 0);
  ASSERT_EQ(mkdir((top / "roots").c_str(), 0755), 0);
  write_file(top / "roots/victim", "root's");

  // strace stops vridx (SIGSTOP) just after its first read of the cookie file.
  pid_t pid = start_child(
      {"/bin/sh", "-c",
       "exec strace -o \"$0\" -P \"$1\" -e trace=read,pread64 "
       "-e inject=read,pread64:signal=STOP:when=1 " + shell_command(VRIDX_PATH) + " jokes",
       top / "calls", board + "/JOKES.APH"},
      [&] {
        setpgid(0, 0);
        if (chdir(board.c_str()) != 0) _exit(126);
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        int out = open((top / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
      });
  bool stopped = false;
  for (int waited_ms = 0; !stopped && waited_ms < scaled_ms(10000); waited_ms += 1) {
    stopped = file_exists(top / "calls") &&
              read_file(top / "calls").find("stopped by SIGSTOP") != std::string::npos;
    if (!stopped) usleep(1000);
  }
  ASSERT_TRUE(stopped) << (file_exists(top / "calls") ? read_file(top / "calls") : "no trace");
  ASSERT_EQ(rename((board + "/d").c_str(), (board + "/d2").c_str()), 0);
  ASSERT_EQ(symlink((top / "roots").c_str(), (board + "/d").c_str()), 0);
  ASSERT_EQ(lchown((board + "/d").c_str(), user, user), 0);
  kill(-pid, SIGCONT);
  EXPECT_EQ(finish_child(pid), 0) << read_file(top / "out");

  EXPECT_EQ(read_file(top / "roots/victim"), "root's");
  EXPECT_EQ(list_dir(top / "roots"), Names{"victim"});
  struct stat st;
  ASSERT_EQ(stat((top / "roots/victim").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  // The index went where the checked link led: the user's own file, in its new place.
  EXPECT_TRUE(read_file(board + "/d2/victim") == kJokesIndex);
}

// The new index keeps the old one's permission bits but never setuid, setgid or sticky, and,
// when vridx runs as root, its owner and group.
TEST(VridxSysop, KeepsPermissionsAndOwner) {
  struct Row {
    mode_t old_mode;
    mode_t new_mode;
  } rows[] = {{0640, 0640}, {0604, 0604}, {06755, 0755}, {01666, 0666}};
  for (const Row& row : rows) {
    TempDir dir;
    write_file(dir / "JOKES.APH", kJokes);
    write_file(dir / "JOKES.idx", "stale");
    bool root = geteuid() == 0;
    if (root) {
      ASSERT_EQ(chown((dir / "JOKES.idx").c_str(), 4321, 8765), 0);
    }
    ASSERT_EQ(chmod((dir / "JOKES.idx").c_str(), row.old_mode), 0);
    RunResult r = vridx({"jokes"}, dir.path);
    EXPECT_EQ(r.status, 0) << r.out;
    struct stat st;
    ASSERT_EQ(stat((dir / "JOKES.idx").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, row.new_mode) << std::oct << row.old_mode;
    if (root) {
      EXPECT_EQ(st.st_uid, 4321u);
      EXPECT_EQ(st.st_gid, 8765u);
    }
    EXPECT_EQ(read_file(dir / "JOKES.idx"), kJokesIndex);
  }
}

// The new index reaches the disk before it takes the old one's name, and the name before
// vridx reports success: seen in the system calls the program makes.
TEST(VridxSysop, SyncsTheIndexBeforeTheRenameAndTheDirectoryAfter) {
  if (system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  TempDir dir;
  char real_dir[PATH_MAX];
  ASSERT_NE(realpath(dir.path.c_str(), real_dir), nullptr);
  write_file(dir / "JOKES.APH", kJokes);
  write_file(dir / "JOKES.idx", "stale");
  RunResult r = run_program({"/bin/sh", "-c",
                             "exec strace -f -y -o \"$0\" -e "
                             "trace=fsync,fdatasync,rename,renameat,renameat2 " +
                                 shell_command(VRIDX_PATH) + " jokes",
                             dir / "calls"},
                            dir.path, "", {"LC_ALL=C", kNoLeakCheckUnderTrace});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir / "JOKES.idx"), kJokesIndex);
  // One line a call: the temporary file synced, renamed to the index, the directory synced.
  std::istringstream calls(read_file(dir / "calls"));
  auto has = [](const std::string& line, const std::string& part) {
    return line.find(part) != std::string::npos;
  };
  // Built by appending: GCC 12 warns, wrongly, of overlapping copies in "<" + std::string().
  std::string directory = "<";
  directory += real_dir;
  directory += ">";
  Names order;
  for (std::string line; std::getline(calls, line);) {
    if (has(line, "fsync(") && has(line, "/.JOKES.idx.")) {
      order.push_back("sync temporary");
    } else if (has(line, "rename") && has(line, "\"JOKES.idx\"")) {
      // The new name; renameat2, the only rename some machines have, adds its flags after it.
      order.push_back("rename");
    } else if (has(line, "fsync(") && has(line, directory)) {
      order.push_back("sync directory");
    } else if (has(line, "sync") || has(line, "rename")) {
      order.push_back(line);
    }
  }
  EXPECT_EQ(order, (Names{"sync temporary", "rename", "sync directory"}))
      << read_file(dir / "calls");
}

}  // namespace
