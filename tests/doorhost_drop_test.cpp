// doorhost with the drop files of today's boards and a log that fails: BBSDEV.DRP line by
// line, from --dropfile, BBSDEV_DRP or a node directory, the socket it names, DOOR32.SYS's
// emulation as a word, and the log that cannot be opened, is another user's link, or fills.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/door_support.h"
#include "testing/e2e_support.h"

namespace {

// A cookie with a letter, box drawing and a shade from code page 437's upper half.
const std::string kHighCookie = "**\r\nCaf\x82 \xC9\xCD\xBB \xB1\r\n";
const std::string kAsIs = "\nCaf\x82 \xC9\xCD\xBB \xB1\n";
const std::string kUtf8 = "\nCaf\xC3\xA9 \xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 \xE2\x96\x92\n";
const std::string kAscii = "\nCafe +-+ #\n";
const std::string kAnsiCookie = "**\r\n\x1B[1;31mRed\x1B[0m alert!\r\n";

constexpr int IAC = 255, DO = 253, NAWS = 31;

// The instant `when` as RFC 3339 time in UTC.
std::string utc_at(time_t when) {
  tm utc = {};
  gmtime_r(&when, &utc);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// An RFC 3339 time in UTC, `seconds` from now.
std::string utc_from_now(long seconds) { return utc_at(time(nullptr) + seconds); }

// BBSDEV.DRP of a caller on the standard streams, 80 by 0 (no paging), ANSI, code page 437,
// an hour left; the lines numbered in `changes` replaced.
std::string bbsdev_drp(const std::map<size_t, std::string>& changes = {}) {
  std::vector<std::string> lines = {
      "1.0", "stdio", "0", "Countess", "k-7f3a9e", "80", "0", "Y", "N", "",
      utc_from_now(3600), "IBM437", "en", "ANetBBS 1.2", "Test board", "Sysop", "50", "1", "N"};
  for (const auto& [number, text] : changes) lines.at(number - 1) = text;
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string door32_sys_word(const std::string& emulation) {
  return "2\n5\n38400\nTest board\n1\nAda Lovelace\nCountess\n100\n45\n" + emulation + "\n1\n";
}

class DropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kDoorFile == nullptr) GTEST_SKIP() << "the door file or the host is not built yet";
    write_board(board, kHighCookie);
    write_file(board / "COOKIES/ANSI.APH", kAnsiCookie);
    write_file(board / "COOKIES/ANSI.IDX", index_of({4}));
    std::string wide = "**\r\n";
    for (int i = 1; i <= 12; ++i) wide += "Wide " + std::string(149, 'w') + "\r\n";
    write_file(board / "COOKIES/WIDE.APH", wide);
    write_file(board / "COOKIES/WIDE.IDX", index_of({4}));
  }
  std::vector<std::string> host(const std::vector<std::string>& options,
                                const std::vector<std::string>& args) {
    return doorhost_argv(board.path, kFixedClock, options, kDoorFile, args);
  }
  RunResult run(const std::vector<std::string>& options, const std::vector<std::string>& args,
                const std::string& input = "", const std::vector<std::string>& env = {}) {
    return run_host(board.path, options, kDoorFile, args, input, env);
  }
  // Writes a drop file of its own for each call, so the rows of a table keep theirs.
  std::string drop(const std::string& text) {
    const std::string path = board / ("DROP" + std::to_string(++drop_files) + ".DRP");
    write_file(path, text);
    return path;
  }
  TempDir board;
  int drop_files = 0;
};

TEST_F(DropTest, EachLineOfBbsdevDrpTellsTheRun) {
  const std::string page_of_6 = quiet_long_lines(4) + prompt_and_erase();
  struct Row {
    std::string dropfile;
    std::vector<std::string> options;
    std::vector<std::string> args;
    std::string want;
    const char* what;
  } rows[] = {
      {bbsdev_drp(), {}, {"-q"}, kAsIs, "IBM437: code page 437 as it is"},
      {bbsdev_drp({{12, "UTF-8"}}), {}, {"-q"}, kUtf8, "UTF-8"},
      {bbsdev_drp({{12, "us-ascii"}}), {}, {"-q"}, kAscii, "US-ASCII, any case"},
      {bbsdev_drp({{12, "UTF-8"}}), {"--charset", "cp437"}, {"-q"}, kAsIs,
       "--charset wins over the encoding"},
      {bbsdev_drp({{12, "US-ASCII"}}), {"--charset", "utf8"}, {"-q"}, kAscii,
       "but not over US-ASCII, as over DOOR.SYS 7E"},
      {bbsdev_drp({{8, "N"}}), {}, {"-q", "ansi"}, "\nRed alert!\n", "ANSI N: no escapes"},
      {bbsdev_drp(), {}, {"-q", "ansi"}, "\n\x1B[1;31mRed\x1B[0m alert!\n", "ANSI Y"},
      {bbsdev_drp({{7, "6"}}), {}, {"-q", "long"}, page_of_6, "height 6: a page of 6 rows"},
      {bbsdev_drp({{7, "10"}}), {"--lines", "6"}, {"-q", "long"}, page_of_6,
       "--lines wins over the height"},
      {door32_sys_word("ascii"), {}, {"-q"}, kAscii, "DOOR32.SYS emulation ascii, as a word"},
      {door32_sys_word("ANSI"), {"--charset", "utf8"}, {"-q", "ansi"},
       "\n\x1B[1;31mRed\x1B[0m alert!\n", "DOOR32.SYS emulation ANSI, as a word"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> options = row.options;
    options.push_back("--dropfile");
    options.push_back(drop(row.dropfile));
    RunResult r = run(options, row.args, "n");
    EXPECT_EQ(r.status, 0) << row.what << ": " << r.err;
    EXPECT_EQ(r.out, row.want) << row.what;
    EXPECT_EQ(r.err, "") << row.what;
  }
}

// Rows are counted at the drop file's width: lines of 154 characters on a page of 10.
TEST_F(DropTest, WidthOfBbsdevDrpCountsTheRows) {
  struct Row {
    std::string width;
    std::vector<std::string> options;
    int lines_before_prompt;  // the line feed of -q takes the first of the nine rows
    const char* what;
  } rows[] = {
      {"40", {}, 2, "40 columns: four rows a line"},
      {"80", {}, 4, "80 columns: two rows a line"},
      {"40", {"--columns", "80"}, 4, "--columns wins over the width"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> options = row.options;
    options.push_back("--dropfile");
    options.push_back(drop(bbsdev_drp({{6, row.width}, {7, "10"}})));
    RunResult r = run(options, {"-q", "wide"}, "n");
    EXPECT_EQ(r.status, 0) << row.what << ": " << r.err;
    EXPECT_EQ(count_of(r.out, "Wide "), row.lines_before_prompt) << row.what << ": " << r.out;
  }
}

TEST_F(DropTest, BbsdevDrpVariableNamesTheDropFile) {
  const std::string page_of_6 = drop(bbsdev_drp({{7, "6"}}));
  const std::string bad = drop(bbsdev_drp({{12, "KOI8-R"}}));
  struct Row {
    std::vector<std::string> options;
    std::string variable;
    int status;
    std::string out;
    std::string err;  // part of standard error
    const char* what;
  } rows[] = {
      {{"--verbose"}, page_of_6, 0, quiet_long_lines(4) + prompt_and_erase(),
       "drop file " + page_of_6 + ", named by BBSDEV_DRP",
       "without --dropfile, the file BBSDEV_DRP names, as --verbose says"},
      {{"--dropfile", page_of_6}, bad, 0, quiet_long_lines(4) + prompt_and_erase(), "",
       "--dropfile wins: the variable is not looked at"},
      {{}, board / "NONE.DRP", 2, "", "cannot read drop file " + board / "NONE.DRP",
       "a file that is missing"},
      {{}, bad, 2, "", bad + ": BBSDEV.DRP line 12 must be the character set",
       "a bad line"},
      {{}, "", 0, "\nLine 01\n", "", "empty: no drop file, the C locale's ASCII"},
  };
  for (const Row& row : rows) {
    RunResult r = run(row.options, {"-q", "long"}, "n", {"BBSDEV_DRP=" + row.variable});
    EXPECT_EQ(r.status, row.status) << row.what << ": " << r.err;
    EXPECT_EQ(r.out.substr(0, row.out.size()), row.out) << row.what;
    if (row.err.empty()) {
      EXPECT_EQ(r.err, "") << row.what;
    } else {
      EXPECT_NE(r.err.find(row.err), std::string::npos) << row.what << ": " << r.err;
    }
  }
}

// A node directory: BBSDEV.DRP, then DOOR32.SYS, then DOOR.SYS, then DORINFO1.DEF, each name
// passed over when
// it leads to no regular file; the run is refused only when none is left.
TEST_F(DropTest, NodeDirectoryTakesTheFirstUsableDropFile) {
  const std::string dangling = "<a link to nothing>";
  const std::string directory = "<a directory>";
  struct Row {
    std::map<std::string, std::string> files;
    int status;
    std::string out;   // the start of standard output
    std::vector<std::string> notes;  // parts of standard error (--verbose)
    const char* what;
  } rows[] = {
      {{{"BBSDEV.DRP", bbsdev_drp({{7, "6"}})},
        {"DOOR32.SYS", door32_sys(0)},
        {"DOOR.SYS", door_sys("GR", 10)}},
       0, quiet_long_lines(4) + kMore, {}, "BBSDEV.DRP before the others"},
      {{{"door32.sys", door32_sys(0)}, {"DOOR.SYS", door_sys("GR", 10)}}, 0,
       "\nLine 01\n", {}, "DOOR32.SYS before DOOR.SYS: emulation 0, no page"},
      {{{"BBSDEV.DRP", dangling}, {"DOOR32.SYS", directory}, {"DOOR.SYS", door_sys("GR", 6)}},
       0, quiet_long_lines(4) + kMore,
       {"drop file passed over: NODE/BBSDEV.DRP is a dangling link",
        "drop file passed over: NODE/DOOR32.SYS is no regular file"},
       "a dangling link and a directory passed over for DOOR.SYS"},
      {{{"DOOR32.SYS", dangling}}, 2, "",
       {"drop-file directory NODE holds no usable BBSDEV.DRP, DOOR32.SYS, DOOR.SYS or "
        "DORINFO1.DEF (NODE/DOOR32.SYS is a dangling link)"},
       "only a dangling link: refused"},
      // An older board's DORINFO1.DEF alone: no page length, the terminal decides.
      {{{"dorinfo1.def", dorinfo1_def(1)}}, 0, "\nLine 01\n", {},
       "DORINFO1.DEF alone, in lower case"},
      {{{"DORINFO1.DEF", dorinfo1_def(1)}, {"DOOR.SYS", door_sys("GR", 6)}}, 0,
       quiet_long_lines(4) + kMore, {}, "DOOR.SYS before DORINFO1.DEF"},
  };
  for (const Row& row : rows) {
    TempDir node;
    for (const auto& [name, text] : row.files) {
      if (text == dangling) {
        ASSERT_EQ(symlink("nowhere", (node / name).c_str()), 0);
      } else if (text == directory) {
        ASSERT_EQ(mkdir((node / name).c_str(), 0700), 0);
      } else {
        write_file(node / name, text);
      }
    }
    // The messages name the node directory as NODE.
    RunResult r = run({"--verbose", "--dropfile", node.path}, {"-q", "long"}, "n");
    size_t at;
    while ((at = r.err.find(node.path)) != std::string::npos) {
      r.err.replace(at, node.path.size(), "NODE");
    }
    EXPECT_EQ(r.status, row.status) << row.what << ": " << r.err;
    EXPECT_EQ(r.out.substr(0, std::min(r.out.size(), row.out.size())), row.out) << row.what;
    for (const std::string& note : row.notes) {
      EXPECT_NE(r.err.find(note), std::string::npos) << row.what << ": " << r.err;
    }
    if (row.notes.empty()) {
      EXPECT_EQ(r.err, "") << row.what;
    }
  }
}

TEST_F(DropTest, BbsdevDrpNamesTheCallersSocket) {
  const std::string telnet_ask = {static_cast<char>(IAC), static_cast<char>(DO),
                                  static_cast<char>(NAWS)};
  struct Row {
    std::vector<std::string> options;
    bool telnet;
    const char* what;
  } rows[] = {
      {{}, true, "the caller's telnet connection: asked for its window size"},
      {{"--raw"}, false, "--raw: a passthru socket gets no byte of telnet"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> options = row.options;
    for (const char* option : {"--lines", "0", "--dropfile"}) options.push_back(option);
    options.push_back(drop(bbsdev_drp({{2, "socket"}, {3, "3"}})));
    int client = -1;
    const pid_t pid = start_on_socket(host(options, {"-q"}), &client);
    ASSERT_GT(pid, 0);
    std::string seen;
    read_to_end(client, &seen);
    close(client);
    EXPECT_EQ(finish_child(pid), 0) << row.what;
    EXPECT_EQ(seen.substr(0, 3) == telnet_ask, row.telnet) << row.what << ": " << seen;
    if (!row.telnet) {
      EXPECT_EQ(seen.find('\xFF'), std::string::npos) << row.what;
    }
    // The cookie in code page 437, its lines ended in CR LF.
    EXPECT_NE(seen.find("\r\nCaf\x82 \xC9\xCD\xBB \xB1\r\n"), std::string::npos)
        << row.what << ": " << seen;
  }

  RunResult r = run({"--dropfile", drop(bbsdev_drp({{2, "socket"}, {3, "9"}}))}, {"-q"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--socket 9: no such open descriptor (the socket of the drop file's "
                       "line 3)"),
            std::string::npos)
      << r.err;
}

// BBSDEV.DRP's logoff time is an instant: the run ends there, to the second, output and all,
// however the caller reads. A caller who takes a few kilobytes now and then of a long cookie
// cannot hold the host past it: the output's stall limit starts again with each byte taken,
// the caller's time does not.
TEST_F(DropTest, TheLogoffTimeEndsTheRunWhateverTheOutput) {
  std::string big = "**\r\n";
  while (big.size() < 4 * 1024 * 1024) big += std::string(78, 'x') + "\r\n";
  write_file(board / "COOKIES/BIG.APH", big);
  write_file(board / "COOKIES/BIG.IDX", index_of({4}));
  const time_t started = time(nullptr);
  // The logoff from the same reading of the clock as the start, not a second later.
  const std::string drop_file =
      drop(bbsdev_drp({{2, "socket"}, {3, "3"}, {11, utc_at(started + 3)}}));
  int client = -1;
  const pid_t pid = start_on_socket(
      host({"--raw", "--lines", "0", "--timeout", "1", "--dropfile", drop_file}, {"-q", "big"}),
      &client);
  ASSERT_GT(pid, 0);
  // The slow caller: 16 KiB each quarter of a second, for twelve seconds at most, until the
  // host has ended.
  size_t taken = 0;
  int status = -1;
  time_t ended_at = 0;
  for (int reads = 0; reads < 48 && ended_at == 0; ++reads) {
    char bytes[16 * 1024];
    const ssize_t n = read(client, bytes, sizeof bytes);
    if (n > 0) taken += static_cast<size_t>(n);
    usleep(250 * 1000);
    int wait_status = 0;
    if (waitpid(pid, &wait_status, WNOHANG) == pid) {
      ended_at = time(nullptr);
      status = status_of(wait_status);
    }
  }
  if (ended_at == 0) {
    ended_at = time(nullptr);
    status = finish_child(pid);
  }
  close(client);
  EXPECT_EQ(status, 0);
  EXPECT_LT(taken, big.size());
  // The logoff came 2 to 3 seconds after the start; a second is allowed for the last read.
  EXPECT_GE(ended_at - started, 2);
  EXPECT_LE(ended_at - started, 4);
}

TEST_F(DropTest, BadLinesOfBbsdevDrpAreNamed) {
  const std::string log = board / "door.log";
  struct Row {
    std::map<size_t, std::string> changes;
    std::string message;
  } rows[] = {
      {{{1, "2.0"}}, "BBSDEV.DRP line 1 must be the version 1.0"},
      {{{2, "serial"}}, "BBSDEV.DRP line 2 must be the comm type stdio, socket or local"},
      {{{2, "socket"}, {3, "fd"}}, "BBSDEV.DRP line 3 must be the socket's descriptor"},
      {{{6, "wide"}}, "BBSDEV.DRP line 6 must be the width, 1 to 32767"},
      {{{7, "-1"}}, "BBSDEV.DRP line 7 must be the height, 0 to 32767"},
      {{{8, "ANSI"}}, "BBSDEV.DRP line 8 must be Y or N"},
      {{{11, "tomorrow"}}, "BBSDEV.DRP line 11 must be the logoff time"},
      {{{12, "ISO-8859-1"}}, "BBSDEV.DRP line 12 must be the character set"},
  };
  for (const Row& row : rows) {
    const std::string path = drop(bbsdev_drp(row.changes));
    RunResult r = run({"--dropfile", path}, {"-q"});
    EXPECT_EQ(r.status, 2) << row.message;
    EXPECT_NE(r.err.find("drop file " + path + ": " + row.message), std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "") << row.message;
    r = run({"--log", log, "--dropfile", path}, {"-q"});
    EXPECT_EQ(r.status, 2) << row.message;
    EXPECT_EQ(r.err, "") << row.message;
  }
  // Neither the alias nor the user's key is ever shown or logged.
  const std::string logged = read_file(log);
  EXPECT_EQ(count_of(logged, "\n"), 8) << logged;
  for (const char* secret : {"Countess", "k-7f3a9e"}) {
    EXPECT_EQ(logged.find(secret), std::string::npos) << logged;
  }
}

// ---- The log ----------------------------------------------------------------------------

// A log that cannot be opened keeps no caller from the door; the sysop reads why once.
TEST_F(DropTest, LogThatCannotBeOpenedKeepsNoCallerFromTheDoor) {
  ASSERT_EQ(mkfifo((board / "fifo").c_str(), 0600), 0);
  struct Row {
    std::string log;
    std::string message;
  } rows[] = {
      {board / "logs/vandrel.log",
       "cannot open log file " + board / "logs/vandrel.log" + ": No such file or directory"},
      {board / "fifo", "log file " + board / "fifo" + " is not a regular file"},
      {"/dev/full", "log file /dev/full is not a regular file"},
      {board / "COOKIES", "log file " + board / "COOKIES" + " is not a regular file"},
  };
  for (const Row& row : rows) {
    // --verbose: the note of the cookie file that is missing follows on standard error.
    RunResult r = run({"--log", row.log, "--verbose", "--lines", "0"}, {"-q", "nosuch"});
    EXPECT_EQ(r.status, 0) << row.log << ": " << r.err;
    EXPECT_EQ(r.out, kAscii) << row.log;
    EXPECT_EQ(r.err.substr(0, row.message.size() + 11), "doorhost: " + row.message + "\n")
        << r.err;
    EXPECT_EQ(count_of(r.err, "log file"), 1) << r.err;
    EXPECT_NE(r.err.find("cannot open " + board / "COOKIES/nosuch.APH"), std::string::npos)
        << r.err;
  }
}

TEST_F(DropTest, LogThroughAnotherUsersLinkOnlyToWhatTheyOwn) {
  if (geteuid() != 0) GTEST_SKIP() << "skipped: only root can give a link to another user";
  constexpr uid_t kUser = 64001;
  write_file(board / "root.log", "root's\n");
  ASSERT_EQ(symlink((board / "root.log").c_str(), (board / "door.log").c_str()), 0);
  ASSERT_EQ(lchown((board / "door.log").c_str(), kUser, kUser), 0);
  RunResult r = run({"--log", board / "door.log", "--lines", "0"}, {"-q"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kAscii);
  EXPECT_EQ(r.err, "doorhost: log file " + board / "door.log" +
                       " is another user's link to what that user does not own\n");
  EXPECT_EQ(read_file(board / "root.log"), "root's\n");

  // The same link, its target the user's own: the log is written there.
  ASSERT_EQ(chown((board / "root.log").c_str(), kUser, kUser), 0);
  r = run({"--log", board / "door.log", "--dropfile", board / "NONE.SYS"}, {"-q"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "");
  EXPECT_NE(read_file(board / "root.log").find("cannot read drop file"), std::string::npos);
}

// A full disk, as a file-size limit of 0 makes every write to the log fail: the message
// reaches standard error after one that says why.
TEST_F(DropTest, LogWriteThatFailsGoesToStandardError) {
  const std::string log = board / "door.log";
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  const pid_t pid =
      start_child(host({"--log", log, "--dropfile", board / "NONE.SYS"}, {"-q"}), [&] {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(err[1], 2);
        close(err[0]);
        close(err[1]);
        signal(SIGXFSZ, SIG_IGN);
        const rlimit none = {0, 0};
        setrlimit(RLIMIT_FSIZE, &none);
      });
  close(err[1]);
  std::string seen;
  read_to_end(err[0], &seen);
  close(err[0]);
  EXPECT_EQ(finish_child(pid), 2);
  EXPECT_EQ(seen, "doorhost: cannot write log file " + log +
                      ": File too large; its messages go to standard error\n"
                      "doorhost: cannot read drop file " + board / "NONE.SYS" +
                      ": No such file or directory\n");
  EXPECT_EQ(read_file(log), "");
}

}  // namespace
