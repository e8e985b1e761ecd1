// doorhost as today's bulletin-board systems start it: the caller's telnet socket handed over
// as a descriptor, drop files and a log, hang-ups, stalled callers, odd descriptors and
// signals.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "tests/door_support.h"
#include "testing/e2e_support.h"

namespace {

// Code page 437 bytes: an accented letter, box drawing, a shade, and 0xFF (a blank).
const std::string kHighCookie = "**\r\nCaf\x82 \xC9\xCD\xBB \xB1 \xFF!\r\n";
const std::string kHighShown = "Caf\x82 \xC9\xCD\xBB \xB1 \xFF!\n";

std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (const int v : values) s += static_cast<char>(v);
  return s;
}

constexpr int IAC = 255, SB = 250, SE = 240, WILL = 251, DO = 253, NOP = 241, NAWS = 31;

class BoardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kDoorFile == nullptr) GTEST_SKIP() << "the door file or the host is not built yet";
    write_board(board, kHighCookie);
  }
  void TearDown() override {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (client >= 0) close(client);
  }
  std::vector<std::string> host(const std::vector<std::string>& options,
                                const std::vector<std::string>& door_args) {
    return doorhost_argv(board.path, kFixedClock, options, kDoorFile, door_args);
  }
  // Starts the host with the other end of a socket pair as descriptor 3 (--socket 3), its
  // standard streams on /dev/null; the test is the caller's telnet client on `client`.
  void start_on_socket(const std::vector<std::string>& options,
                       const std::vector<std::string>& door_args) {
    std::vector<std::string> with_socket = {"--socket", "3"};
    with_socket.insert(with_socket.end(), options.begin(), options.end());
    pid = ::start_on_socket(host(with_socket, door_args), &client);
    ASSERT_GT(pid, 0);
  }
  void send(const std::string& data) {
    ASSERT_EQ(write(client, data.data(), data.size()), static_cast<ssize_t>(data.size()));
  }
  int finish() {
    const int status = finish_child(pid);
    pid = -1;
    return status;
  }
  TempDir board;
  pid_t pid = -1;
  int client = -1;
};

TEST_F(BoardTest, TelnetClientWithItsWindowSize) {
  start_on_socket({}, {"-q", "long"});
  std::string seen;
  ASSERT_TRUE(read_until(client, bytes({IAC, DO, NAWS}), &seen)) << seen;
  send(bytes({IAC, WILL, NAWS, IAC, SB, NAWS, 0, 80, 0, 10, IAC, SE}));
  ASSERT_TRUE(read_until(client, kMore, &seen)) << seen;
  // A window of 10 rows: at most 9 lines before the prompt on its last row.
  EXPECT_LE(count_of(seen, "Line "), 9) << seen;
  EXPECT_GE(count_of(seen, "Line "), 1) << seen;
  // Telnet commands at the prompt are no answer: IAC WILL SGA holds a 03 (Ctrl-C).
  send(bytes({IAC, WILL, 3, IAC, NOP, IAC, SB, 24, 0}) + "ANSI" + bytes({IAC, SE}));
  pollfd p = {client, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 300), 0) << "the prompt did not wait";
  send("=");
  read_to_end(client, &seen);
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(count_of(seen, "Line "), kLongLines) << seen;
  EXPECT_EQ(count_of(seen, "\n"), count_of(seen, "\r\n")) << "every line ends in CR LF";
  EXPECT_NE(seen.find("Line 30\r\n"), std::string::npos);
}

// Rows are counted by the width the client reports, unless --columns fixes it.
TEST_F(BoardTest, TelnetClientsWidthCountsTheRowsOfWideLines) {
  std::string wide = "**\r\n";
  for (int i = 1; i <= 12; ++i) wide += "Wide " + std::string(149, 'w') + "\r\n";
  write_file(board / "COOKIES/WIDE.APH", wide);
  write_file(board / "COOKIES/WIDE.IDX", index_of({4}));
  struct Row {
    std::vector<std::string> options;
    int lines_before_prompt;  // the line feed of -q takes the first of the nine rows
    const char* what;
  } rows[] = {
      {{}, 2, "40 columns: four rows a line"},
      {{"--columns", "80"}, 4, "--columns 80 wins: two rows a line"},
  };
  for (const Row& row : rows) {
    start_on_socket(row.options, {"-q", "wide"});
    std::string seen;
    ASSERT_TRUE(read_until(client, bytes({IAC, DO, NAWS}), &seen)) << row.what;
    send(bytes({IAC, WILL, NAWS, IAC, SB, NAWS, 0, 40, 0, 10, IAC, SE}));
    ASSERT_TRUE(read_until(client, kMore, &seen)) << row.what << ": " << seen;
    EXPECT_EQ(count_of(seen, "Wide "), row.lines_before_prompt) << row.what;
    send("n");
    EXPECT_EQ(finish(), 0) << row.what;
    close(client);
    client = -1;
  }
}

TEST_F(BoardTest, TelnetOutputDoublesTheByteFF) {
  start_on_socket({}, {"-q"});
  std::string seen;
  read_to_end(client, &seen);
  EXPECT_EQ(finish(), 0);
  // Code page 437 as it is (no --charset under a board), its 0xFF sent as IAC IAC.
  EXPECT_NE(seen.find("Caf\x82 \xC9\xCD\xBB \xB1 \xFF\xFF!\r\n"), std::string::npos) << seen;
}

TEST_F(BoardTest, ClosedConnectionAtThePromptLosesTheCaller) {
  const std::string log = board / "door.log";
  start_on_socket({"--log", log}, {"-q", "long"});
  std::string seen;
  ASSERT_TRUE(read_until(client, kMore, &seen)) << seen;
  close(client);
  client = -1;
  EXPECT_EQ(finish(), 3);
  EXPECT_NE(read_file(log).find("socket 3: the caller was lost"), std::string::npos)
      << read_file(log);
}

TEST_F(BoardTest, DropFileUnderAUtf8LocaleWritesCodePage437) {
  write_file(board / "DOOR.SYS", door_sys("GR", 0, 60, "COM0", "\n"));
  struct Row {
    std::vector<std::string> options;
    std::string want;
    const char* what;
  } rows[] = {
      {{"--dropfile", board / "DOOR.SYS"}, "\n" + kHighShown, "a board converts CP437 itself"},
      {{"--dropfile", board.path}, "\n" + kHighShown, "the node directory"},
      {{}, "\nCaf\xC3\xA9 \xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 \xE2\x96\x92 \xC2\xA0!\n",
       "no board: the locale's UTF-8"},
      {{"--dropfile", board / "DOOR.SYS", "--charset", "UTF-8"},
       "\nCaf\xC3\xA9 \xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 \xE2\x96\x92 \xC2\xA0!\n",
       "--charset, in any case, wins"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> options = row.options;
    options.push_back("--lines=0");
    RunResult r = run_program(host(options, {"-q"}), board.path, "", {"LC_ALL=C.UTF-8"});
    EXPECT_EQ(r.status, 0) << row.what << ": " << r.err;
    EXPECT_EQ(r.out, row.want) << row.what;
  }
}

TEST_F(BoardTest, LogTakesTheHostsMessages) {
  write_file(board / "DOOR.SYS", door_sys("RIP", 0, 60, "COM0", "\n"));
  const std::string log = board / "door.log";
  write_file(log, "an earlier line\n");
  RunResult r = run_program(host({"--log", log, "--dropfile", board / "door.sys"}, {"-q"}),
                            board.path, "", {"LC_ALL=C.UTF-8"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
  const std::string text = read_file(log);
  EXPECT_EQ(text.substr(0, 16), "an earlier line\n");  // appended
  const std::string line = text.substr(16);
  // "2026-12-22T06:30:00+0000 doorhost[123] drop file PATH: DOOR.SYS line 20 must be ..."
  EXPECT_EQ(line.size() > 25 ? line.substr(4, 1) + line.substr(10, 1) : "", "-T") << line;
  EXPECT_NE(line.find(" doorhost["), std::string::npos) << line;
  EXPECT_NE(line.find("] drop file " + board / "DOOR.SYS" + ": "), std::string::npos) << line;
  EXPECT_NE(line.find("DOOR.SYS line 20 must be the graphics mode"), std::string::npos) << line;
  EXPECT_EQ(count_of(line, board / "DOOR.SYS"), 1) << line;  // the node names it, once
  EXPECT_EQ(count_of(line, "\n"), 1) << line;
  for (const char* secret : {"Ada", "HUNTER2", "London"}) {
    EXPECT_EQ(line.find(secret), std::string::npos) << line;
  }
}

TEST_F(BoardTest, RefusesWithStatus2WithoutWaiting) {
  ASSERT_EQ(mkfifo((board / "fifo").c_str(), 0600), 0);
  write_file(board / "plain", "x\n");
  struct Row {
    std::vector<std::string> options;
    std::string door;  // empty: the door file
    std::string message;
    bool in_log;  // the message goes to the log given
    const char* what;
  } rows[] = {
      {{"--dropfile", board / "fifo"}, "", board / "fifo" + " is not a regular file", false,
       "a FIFO as the drop file"},
      {{}, board / "fifo", "cannot load door file " + board / "fifo" + ": not a regular file",
       false, "a FIFO as the door file"},
      {{"--base-dir", board / "nosuch"}, "", "base directory " + board / "nosuch" + ": No such",
       false, "a base directory that does not exist"},
      {{"--base-dir", board / "plain"}, "", board / "plain" + " is not a directory", false,
       "a base directory that is a file"},
      {{"--socket", "9"}, "", "--socket 9: no such open descriptor", false, "no descriptor 9"},
      {{"--socket", "0"}, "", "--socket 0: the descriptor is not a socket", false,
       "a pipe is no socket"},
      {{"--log", board / "door.log", "--dropfile", board / "fifo"}, "",
       board / "fifo" + " is not a regular file", true, "into the log"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> argv = {kDoorhost};
    argv.insert(argv.end(), row.options.begin(), row.options.end());
    argv.push_back(row.door.empty() ? kDoorFile : row.door);
    RunResult r = run_program(argv, board.path, "x");
    EXPECT_EQ(r.status, 2) << row.what;
    const std::string where = row.in_log ? read_file(board / "door.log") : r.err;
    EXPECT_NE(where.find(row.message), std::string::npos) << row.what << ": " << where;
    EXPECT_EQ(r.out, "") << row.what;
  }
}

TEST_F(BoardTest, VerboseNamesWhatTheDoorCouldNotUse) {
  write_file(board / "COOKIES/EMPTY.APH", "**\r\nA\r\n");
  write_file(board / "COOKIES/EMPTY.IDX", "");
  struct Row {
    std::vector<std::string> options;
    std::string name;
    std::string note;  // part of standard error; empty: standard error stays empty
    const char* what;
  } rows[] = {
      {{}, "nosuch", "", "without --verbose nothing is said"},
      {{"--verbose"}, "nosuch",
       "cannot open " + board.path + "/COOKIES/nosuch.APH: No such file",
       "a cookie file that is missing, by the path looked for"},
      {{"--verbose"}, "empty",
       "went on to " + board.path + "/COOKIES/DEFAULT.APH after it opened " + board.path +
           "/COOKIES/EMPTY.APH and its index: the index is empty",
       "an empty index: the fallback after both files opened, by the names on disk"},
      {{}, "empty", "", "without --verbose the fallback is silent"},
      {{"--verbose"}, "long", "", "a sound pair gives no note"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> options = row.options;
    options.push_back("--lines=0");
    RunResult r = run_program(host(options, {"-q", row.name}), board.path);
    EXPECT_EQ(r.status, 0) << row.what;
    if (row.note.empty()) {
      EXPECT_EQ(r.err, "") << row.what;
    } else {
      EXPECT_NE(r.err.find(row.note), std::string::npos) << row.what << ": " << r.err;
    }
    EXPECT_EQ(r.err.find("Line 01"), std::string::npos) << row.what;
  }
}

// When not even the default cookie can be shown, the caller sees the banner alone: one line
// tells the sysop what is missing, without --verbose, by the paths as the host finds them
// below the base directory.
TEST_F(BoardTest, ARunThatShowsNoCookieSaysWhatIsMissing) {
  const std::string missing = "doorhost: the door could show no cookie: ";
  struct Row {
    std::vector<std::string> remove;  // files of the board taken away
    std::string index;                // what DEFAULT.IDX then holds, when it stays
    std::vector<std::string> door_args;
    std::vector<std::string> options;
    std::string said;                 // the whole of standard error
    int status;
    const char* what;
  } rows[] = {
      {{"DEFAULT.APH", "DEFAULT.IDX"}, index_of({4}), {"-q", "nosuch"}, {},
       missing + "COOKIES/nosuch.APH is missing; COOKIES/default.APH is missing\n", 0,
       "the name and default both missing"},
      {{}, "", {"-q"}, {},
       missing + "COOKIES/DEFAULT.IDX is empty or does not fit COOKIES/DEFAULT.APH (run vridx "
                 "over it)\n",
       0, "default's index empty: said once, though the door tries default twice"},
      {{"DEFAULT.IDX"}, "", {"-q", "-f"}, {},
       missing + "COOKIES/default.IDX is missing\n", 255, "default's index missing, and -f"},
      {{"DEFAULT.APH", "DEFAULT.IDX"}, index_of({4}), {"-q", "long"}, {}, "", 0,
       "the name shown: default is not looked for"},
      {{"DEFAULT.APH", "DEFAULT.IDX"}, index_of({4}), {"-q", "nosuch"}, {"--log", "door.log"},
       "", 0, "with a log, the line is in the log"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    write_board(board, kHighCookie);
    write_file(board / "COOKIES/DEFAULT.IDX", row.index);
    for (const std::string& name : row.remove) unlink((board / ("COOKIES/" + name)).c_str());
    std::vector<std::string> options = row.options;
    options.push_back("--lines=0");
    RunResult r = run_program(doorhost_argv(".", kFixedClock, options, kDoorFile, row.door_args),
                              board.path);
    EXPECT_EQ(r.err, row.said);
    EXPECT_EQ(r.status, row.status);
    if (!row.options.empty()) {
      EXPECT_NE(read_file(board / "door.log").find("the door could show no cookie: "
                                                   "COOKIES/nosuch.APH is missing"),
                std::string::npos);
    }
  }
}

TEST_F(BoardTest, ClosedStandardInputIsNoKeyboardOfCookies) {
  // With descriptor 0 closed, the cookie file would be opened as 0 and its bytes read as keys.
  pid = start_child(host({"--lines", "5"}, {"-q", "long"}), [] {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    close(null);
    close(0);
  });
  EXPECT_EQ(finish(), 3);  // the prompt met the end of /dev/null: the caller is lost
}

TEST_F(BoardTest, ClosedStandardOutputIsALostCaller) {
  // Nobody reads a closed output: the run must not end as if the caller saw the cookie.
  for (const char* lines : {"0", "5"}) {
    pid = start_child(host({"--lines", lines}, {"-q", "long"}), [] {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 2);
      close(null);
      close(1);
    });
    EXPECT_EQ(finish(), 3) << "--lines " << lines;
  }
}

TEST_F(BoardTest, OutputThatFailsEndsTheWaitAtThePrompt) {
  int out[2], in[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(in), 0);
  pid = start_child(host({"--lines", "5"}, {"-q", "long"}), [&] {
    dup2(in[0], 0);
    dup2(out[1], 1);
    for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
  });
  close(out[1]);
  close(in[0]);
  std::string seen;
  ASSERT_TRUE(read_until(out[0], kMore, &seen)) << seen;
  close(out[0]);  // as `| head -3` does; the keyboard stays open and silent
  EXPECT_EQ(finish(), 3);
  close(in[1]);
}

// ---- Signals on a terminal --------------------------------------------------------------

class BoardTerminalTest : public BoardTest {
 protected:
  void start(const std::vector<std::string>& door_args) {
    ASSERT_TRUE(pty_start(&pty, host({}, door_args), 10));
    before = pty.before;
    ASSERT_TRUE(pty_wait_for(&pty, kMore)) << pty.screen;
  }
  void TearDown() override {
    BoardTest::TearDown();
    pty_close(&pty);
  }
  bool raw() {
    termios now;
    return tcgetattr(pty.terminal, &now) == 0 && (now.c_lflag & (ICANON | ECHO)) == 0;
  }
  bool restored() {
    termios after;
    return tcgetattr(pty.terminal, &after) == 0 && after.c_lflag == before.c_lflag &&
           after.c_iflag == before.c_iflag && memcmp(after.c_cc, before.c_cc, NCCS) == 0;
  }
  // Waits up to ten seconds (scaled_ms) for raw() to become `want`.
  bool becomes_raw(bool want) {
    for (int waited_ms = 0; waited_ms < scaled_ms(10000); waited_ms += 10) {
      if (raw() == want) return true;
      usleep(10000);
    }
    return false;
  }
  PtyRun pty;
  termios before;
};

TEST_F(BoardTerminalTest, EveryTerminatingSignalRestoresTheTerminal) {
  struct Row {
    int signal_number;
    int status;
  } rows[] = {
      {SIGHUP, 3},  // a hang-up is a lost caller, not a crash
      {SIGTERM, 128 + SIGTERM}, {SIGINT, 128 + SIGINT},   {SIGQUIT, 128 + SIGQUIT},
      {SIGUSR1, 128 + SIGUSR1}, {SIGUSR2, 128 + SIGUSR2}, {SIGALRM, 128 + SIGALRM},
  };
  for (const Row& row : rows) {
    start({"-q", "long"});
    ASSERT_TRUE(raw()) << strsignal(row.signal_number);
    kill(pty.pid, row.signal_number);
    EXPECT_EQ(pty_finish(&pty), row.status) << strsignal(row.signal_number);
    EXPECT_TRUE(restored()) << strsignal(row.signal_number);
    pty_close(&pty);
  }
}

// A stop needs job control: a session leader that stays (as a shell does) and the host in a
// process group of its own, in the foreground of the terminal. pty.pid is the leader, which
// ends with the host's status; host_pid is the host.
TEST_F(BoardTerminalTest, PromptIsRawAgainAfterAStop) {
  const int master_fd = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master_fd, 0);
  ASSERT_EQ(grantpt(master_fd), 0);
  ASSERT_EQ(unlockpt(master_fd), 0);
  pty.master = master_fd;
  const std::string name = ptsname(pty.master);
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const std::vector<std::string> argv = host({}, {"-q", "long"});
  pty.pid = start_child({"/bin/true"}, [&] {  // the leader never execs: it stays as the shell
    setsid();
    const int tty = open(name.c_str(), O_RDWR);
    if (tty < 0) _exit(126);
    signal(SIGTTOU, SIG_IGN);
    const pid_t child = fork();
    if (child == 0) {
      setpgid(0, 0);
      signal(SIGTTOU, SIG_DFL);
      for (int fd = 0; fd <= 2; ++fd) dup2(tty, fd);
      exec_program(argv);
    }
    setpgid(child, child);
    tcsetpgrp(tty, child);
    if (write(report[1], &child, sizeof child) != sizeof child) _exit(125);
    int status = 0;
    while (waitpid(child, &status, 0) == child && !WIFEXITED(status) && !WIFSIGNALED(status)) {
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  });
  close(report[1]);
  pid_t host_pid = -1;
  ASSERT_EQ(read(report[0], &host_pid, sizeof host_pid), static_cast<ssize_t>(sizeof host_pid));
  close(report[0]);
  pty.terminal = open(name.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(pty.terminal, 0);
  ASSERT_TRUE(pty_wait_for(&pty, kMore)) << pty.screen;
  ASSERT_TRUE(raw());
  kill(host_pid, SIGTSTP);
  // Stopped, the host leaves the terminal as it found it. It gives the terminal back before
  // it stops itself: its state is waited for as the terminal's is.
  EXPECT_TRUE(becomes_raw(false));
  std::string stat;
  for (int waited_ms = 0; waited_ms < scaled_ms(10000); waited_ms += 10) {
    stat = read_file("/proc/" + std::to_string(host_pid) + "/stat");
    if (stat.find(") T ") != std::string::npos) break;
    usleep(10000);
  }
  EXPECT_NE(stat.find(") T "), std::string::npos) << stat;
  kill(host_pid, SIGCONT);  // as fg does
  EXPECT_TRUE(becomes_raw(true));
  const size_t prompt_end = pty.screen.size();
  ASSERT_EQ(write(pty.master, "n", 1), 1);
  EXPECT_EQ(pty_finish(&pty), 0);
  EXPECT_EQ(pty.screen.find('n', prompt_end), std::string::npos) << "the key was echoed";
}

}  // namespace
