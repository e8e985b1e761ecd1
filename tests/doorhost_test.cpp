// doorhost from the outside: the built host running the built door file on a board in a
// temporary directory, over pipes as a bulletin-board system starts it, and on a
// pseudo-terminal where a caller types.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "tests/door_support.h"
#include "testing/e2e_support.h"
#include "tests/vridx_support.h"

namespace {

const std::string kFirstJoke = "Rain today.\nSun tomorrow.\n";
const std::string kSecondJoke = "Keep calm.\n";
const std::string kDefault = "**\r\nNo such cookies; here is a default one.\r\n";

// COOKIES/ with the worked example JOKES, DEFAULT, and LONG (one cookie of kLongLines lines).
void make_board(const TempDir& board) {
  mkdir((board / "COOKIES").c_str(), 0700);
  write_file(board / "COOKIES/JOKES.APH", kJokes);
  write_file(board / "COOKIES/JOKES.IDX", kJokesIndex);
  write_file(board / "COOKIES/DEFAULT.APH", kDefault);
  write_file(board / "COOKIES/DEFAULT.IDX", index_of({4}));
  write_file(board / "COOKIES/LONG.APH", long_cookie_file() + "**\r\n");
  write_file(board / "COOKIES/LONG.IDX", index_of({4}));
}

class DoorhostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kDoorFile == nullptr) GTEST_SKIP() << "the door file or the host is not built yet";
    make_board(board);
  }
  // Runs the host on the board with a fixed clock, `host_options` before the door and
  // `door_args` after it, in the C locale or `env` on top of it.
  RunResult run(const std::vector<std::string>& host_options,
                const std::vector<std::string>& door_args, const std::string& input = "",
                const std::vector<std::string>& env = {}) {
    return run_host(board.path, host_options, kDoorFile, door_args, input, env);
  }
  TempDir board;
};

TEST_F(DoorhostTest, ShowsAWholeCookieOfThePair) {
  std::set<std::string> seen;
  for (int clock = 0; clock < 16; ++clock) {
    RunResult r = pick(board.path, "jokes", clock);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out == "\n" + kFirstJoke || r.out == "\n" + kSecondJoke) << r.out;
    seen.insert(r.out);
  }
  EXPECT_EQ(seen.size(), 2u);  // over 16 clocks both cookies come up
  // The clock fixes the draw: the same run twice shows the same cookie.
  EXPECT_EQ(run({"--lines", "0"}, {"-q", "jokes"}).out, run({"--lines", "0"}, {"-q", "jokes"}).out);
}

// An option of the host's added at the end of a line goes to the door, as every argument
// after the door does, and the host says so in one line: --daily there draws afresh, and
// the door takes the p and f of --dropfile for its own -p and -f.
TEST_F(DoorhostTest, AHostOptionAfterTheDoorIsNamedAndLeftToTheDoor) {
  const std::string door = kDoorFile;
  RunResult r = run({"--lines", "0"}, {"-q", "jokes", "--daily"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "doorhost: --daily after the door " + door + " goes to the door, not to "
                   "doorhost: give it before " + door + "\n");
  EXPECT_TRUE(r.out == "\n" + kFirstJoke || r.out == "\n" + kSecondJoke) << r.out;

  r = run({"--lines", "0"}, {"-q", "jokes", "--dropfile", "node1"}, "\r");
  EXPECT_EQ(r.status, 255);  // the door's -f
  EXPECT_NE(r.out.find("Press [Enter] to continue"), std::string::npos) << r.out;  // its -p
  EXPECT_EQ(count_of(r.err, "\n"), 1) << r.err;
  EXPECT_NE(r.err.find("--dropfile after the door"), std::string::npos) << r.err;
}

TEST_F(DoorhostTest, DoorNamesWithoutRegardToCase) {
  TempDir lower;
  mkdir((lower / "cookies").c_str(), 0700);
  write_file(lower / "cookies/Jokes.aph", kJokes);
  write_file(lower / "cookies/jokes.idx", kJokesIndex);
  RunResult r = pick(lower.path + "/", "JOKES", 1000);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out == "\n" + kFirstJoke || r.out == "\n" + kSecondJoke) << r.out;
}

TEST_F(DoorhostTest, MissingPairShowsTheDefault) {
  RunResult r = run({"--lines", "0"}, {"-q", "nosuch"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\nNo such cookies; here is a default one.\n");
}

TEST_F(DoorhostTest, EarlyEndGivesStatus255) {
  RunResult r = run({"--lines", "0"}, {"-q", "-f", "jokes"});
  EXPECT_EQ(r.status, 255) << r.err;
  EXPECT_TRUE(r.out == "\n" + kFirstJoke || r.out == "\n" + kSecondJoke) << r.out;
  EXPECT_EQ(r.err, "");
}

TEST_F(DoorhostTest, OutputForTheCallersTerminal) {
  struct Row {
    std::vector<std::string> options;
    std::string want;  // the start of the output: the banner
    const char* what;
  } rows[] = {
      {{"--charset", "utf8"}, "\nVandrel v0.2\xC3\x9F (c)", "UTF-8 gets the sharp s as two bytes"},
      {{"--charset", "cp437"}, "\nVandrel v0.2\xE1 (c)", "cp437 gets the byte as it is"},
      {{}, "\nVandrel v0.2ss (c)", "the C locale is neither UTF-8 nor code page 437: ascii"},
      {{"--charset", "cp437", "--crlf"},
       "\r\nVandrel v0.2\xE1 (c) the Vandrel developers\r\n\r\n", "CR LF line ends"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> options = row.options;
    options.push_back("--lines");
    options.push_back("0");
    RunResult r = run(options, {"jokes"});
    EXPECT_EQ(r.status, 0) << row.what << ": " << r.err;
    EXPECT_EQ(r.out.substr(0, row.want.size()), row.want) << row.what;
  }
  // Without --charset a UTF-8 locale makes the default utf8: the locale the environment
  // names for characters, first of LC_ALL, LC_CTYPE and LANG that is set and not empty, and
  // one whose name says UTF-8 whether or not it is installed.
  const std::string utf8 = "\nVandrel v0.2\xC3\x9F (c)";
  const std::string ascii = "\nVandrel v0.2ss (c)";
  const struct {
    std::vector<std::string> env;
    const std::string& want;
  } locales[] = {
      {{"LC_ALL=C.UTF-8"}, utf8},
      {{"LC_ALL=xx_YY.UTF-8"}, utf8},
      {{"LC_ALL=", "LC_CTYPE=C.UTF-8", "LANG=C"}, utf8},
      {{"LC_ALL=", "LC_CTYPE=", "LANG=C.utf8"}, utf8},
      {{"LC_ALL=C", "LC_CTYPE=C.UTF-8", "LANG=C.UTF-8"}, ascii},
      {{"LC_ALL=", "LC_CTYPE=xx_YY", "LANG=C.UTF-8"}, ascii},
  };
  for (const auto& locale : locales) {
    RunResult r = run({"--lines", "0"}, {"jokes"}, "", locale.env);
    EXPECT_EQ(r.out.substr(0, locale.want.size()), locale.want)
        << locale.env.back() << ": " << r.err;
  }
}

TEST_F(DoorhostTest, DoorFileStartedFromAShellNamesItsKit) {
  RunResult r = run_program({kDoorFile});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "ProBoard SDK 2.10\n");
}

TEST_F(DoorhostTest, RefusesToRunWithStatus2AndAMessage) {
  write_file(board / "notes.so", "plain text, no shared object\n");
  const std::string long_dir = "/" + std::string(72, 'd');  // 74 characters with its '/'
  struct Row {
    std::vector<std::string> args;
    std::string message;  // part of standard error
    const char* what;
  } rows[] = {
      {{}, "no door file given\nTry 'doorhost --help'.\n", "no door file"},
      {{"--frobnicate", kDoorFile}, "unknown option --frobnicate", "an unknown option"},
      {{"--lines", "many", kDoorFile},
       "doorhost: --lines needs a number from 0 to 32767, not 'many'\nTry 'doorhost --help'.\n",
       "a bad value: its line and where to read on"},
      {{board / "notes.so"}, "cannot load door file " + (board / "notes.so"), "not a door file"},
      {{board / "absent.so"}, "cannot load door file " + (board / "absent.so"), "no file"},
      {{"--base-dir", long_dir, kDoorFile}, "74 characters", "a base directory too long"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> argv = {kDoorhost};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    RunResult r = run_program(argv, board.path);
    EXPECT_EQ(r.status, 2) << row.what;
    EXPECT_NE(r.err.find(row.message), std::string::npos) << row.what << ": " << r.err;
    EXPECT_EQ(r.err.find("usage:"), std::string::npos) << row.what << ": not the whole help";
    EXPECT_EQ(r.out, "") << row.what;
  }
}

TEST_F(DoorhostTest, HelpAndVersion) {
  RunResult help = run_program({kDoorhost, "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: doorhost [options] DOOR [ARG...]"), std::string::npos);
  EXPECT_EQ(help.err, "");
  RunResult version = run_program({kDoorhost, "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_NE(version.out.find("door kit 2.10"), std::string::npos) << version.out;
}

// A bulletin-board system hands the caller's connection over as standard input and output.
TEST_F(DoorhostTest, PagesOverPipes) {
  const std::string prompt = prompt_and_erase();
  struct Row {
    std::string keys;
    std::string want;
    int status;
    const char* what;
  } rows[] = {
      // The door's line feed takes the first row; the prompt's row starts the next page.
      {"n", quiet_long_lines(3) + prompt, 0, "n stops at the first full page"},
      {"y\r\n=", quiet_long_lines(3) + prompt + long_lines(4, 7) + prompt +
                     long_lines(8, 11) + prompt + long_lines(12, kLongLines), 0,
       "Y and Enter (CR LF) go on a page each, = shows the rest"},
      {"", quiet_long_lines(3) + prompt, 3,
       "the end of the input at a prompt stops: the caller is lost"},
  };
  for (const Row& row : rows) {
    RunResult r = run({"--lines", "5"}, {"-q", "long"}, row.keys);
    EXPECT_EQ(r.status, row.status) << row.what << ": " << r.err;
    EXPECT_EQ(r.out, row.want) << row.what;
  }
}

TEST_F(DoorhostTest, CallerWhoHangsUpEndsTheRunQuietly) {
  int out_pipe[2];
  ASSERT_EQ(pipe(out_pipe), 0);
  close(out_pipe[0]);  // nobody reads: the first write fails with EPIPE
  const pid_t pid =
      start_child(doorhost_argv(board.path, kFixedClock, {"--lines", "3"}, kDoorFile, {"long"}),
                  [&] { dup2(out_pipe[1], 1); });
  close(out_pipe[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 3);  // the caller is lost; no prompt waited for a key
}

// ---- A caller at a terminal -------------------------------------------------------------

bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

class DoorhostTerminalTest : public DoorhostTest {
 protected:
  bool start(const std::vector<std::string>& door_args,
             const std::vector<std::string>& host_options = {}) {
    if (!pty_start(&pty,
                   doorhost_argv(board.path, kFixedClock, host_options, kDoorFile, door_args),
                   10)) {
      return false;
    }
    before = pty.before;
    return true;
  }
  void TearDown() override { pty_close(&pty); }
  void expect_settings_restored() {
    termios after;
    ASSERT_EQ(tcgetattr(pty.terminal, &after), 0);
    EXPECT_TRUE(same_settings(before, after));
  }
  PtyRun pty;
  termios before;
};

TEST_F(DoorhostTerminalTest, StopsAtTheMorePromptOfAFullPage) {
  ASSERT_TRUE(start({"-q", "long"}));
  ASSERT_TRUE(pty_wait_for(&pty, kMore)) << pty.screen;
  // The line feed and eight lines fill the ten rows but the last, where the prompt sits; it
  // waits in raw mode.
  EXPECT_EQ(without_cr(pty.screen), quiet_long_lines(8) + kMore);
  termios waiting;
  ASSERT_EQ(tcgetattr(pty.terminal, &waiting), 0);
  EXPECT_EQ(waiting.c_lflag & (ICANON | ECHO), 0u);
  pty_type(&pty, "N");
  EXPECT_EQ(pty_finish(&pty), 0);
  EXPECT_EQ(count_of(pty.screen, "Line "), 8);
  EXPECT_EQ(pty.screen.find('N'), std::string::npos);  // the key was not echoed
  expect_settings_restored();
}

TEST_F(DoorhostTerminalTest, EqualsShowsTheRest) {
  ASSERT_TRUE(start({"-q", "long"}));
  ASSERT_TRUE(pty_wait_for(&pty, kMore)) << pty.screen;
  pty_type(&pty, "x=");  // x is no answer: the prompt waits for the =
  EXPECT_EQ(pty_finish(&pty), 0);
  EXPECT_EQ(count_of(pty.screen, kMore), 1);
  EXPECT_NE(without_cr(pty.screen).find(long_lines(10, kLongLines)), std::string::npos)
      << pty.screen;
  expect_settings_restored();
}

TEST_F(DoorhostTerminalTest, PauseWaitsForEnter) {
  ASSERT_TRUE(start({"-q", "-p", "jokes"}));
  ASSERT_TRUE(pty_wait_for(&pty, "Press [Enter] to continue")) << pty.screen;
  pty_type(&pty, "y");  // not Enter: the pause goes on
  pty_type(&pty, "\r");
  EXPECT_EQ(pty_finish(&pty), 0);
  const std::string screen = without_cr(pty.screen);
  EXPECT_TRUE(screen.find(kFirstJoke) != std::string::npos ||
              screen.find(kSecondJoke) != std::string::npos)
      << screen;
  expect_settings_restored();
}

TEST_F(DoorhostTerminalTest, SignalAtAPromptRestoresTheTerminal) {
  ASSERT_TRUE(start({"-q", "long"}));
  ASSERT_TRUE(pty_wait_for(&pty, kMore)) << pty.screen;
  kill(pty.pid, SIGTERM);
  EXPECT_EQ(pty_finish(&pty), 128 + SIGTERM);  // the signal still ends the host as it would
  expect_settings_restored();
}

// ---- Pages of an 80x10 screen ----------------------------------------------------------

// `before`, then lines `from` to `to` of a cookie of lines too wide for the screen: line n is
// "Wide nn", a blank and 146 letters, 154 characters, two rows of 80 columns. (Built by
// appending, as GCC 12 warns wrongly of concatenations in a Release build.)
std::string wide_lines(int from, int to, const std::string& before = "") {
  std::string text = before;
  char start[16];
  for (int n = from; n <= to; ++n) {
    snprintf(start, sizeof start, "Wide %02d ", n);
    text += start;
    text.append(146, static_cast<char>('a' + n));
    text += '\n';
  }
  return text;
}

// A cookie file NAME of one cookie made of `text`, LF lines made CR LF.
void write_cookie(const TempDir& board, const std::string& name, const std::string& text) {
  write_file(board / ("COOKIES/" + name + ".APH"), cookie_file({text}) + "**\r\n");
  write_file(board / ("COOKIES/" + name + ".IDX"), index_of({4}));
}

TEST_F(DoorhostTerminalTest, WideLinesAndTheBannerKeepTheFirstPageOnTheScreen) {
  write_cookie(board, "wide", wide_lines(1, 12));
  struct Row {
    std::vector<std::string> door_args;
    std::string first_page;  // the end of what is on the screen at the first prompt
    const char* what;
  } rows[] = {
      // The line feed and four lines of two rows each fill the nine rows above the prompt.
      {{"-q", "wide"}, wide_lines(1, 4, "\n"), "the first line is still on the screen"},
      // The banner's three rows and three lines.
      {{"wide"}, wide_lines(1, 3, " the Vandrel developers\n\n"), "so is the banner"},
  };
  for (const Row& row : rows) {
    ASSERT_TRUE(start(row.door_args)) << row.what;
    ASSERT_TRUE(pty_wait_for(&pty, kMore)) << row.what << ": " << pty.screen;
    const std::string screen = without_cr(pty.screen);
    const std::string want = row.first_page + kMore;
    ASSERT_GE(screen.size(), want.size()) << row.what;
    EXPECT_EQ(screen.substr(screen.size() - want.size()), want) << row.what;
    if (row.door_args[0] != "-q") {
      EXPECT_EQ(screen.rfind("\nVandrel v0.2", 0), 0u) << screen;
    }
    pty_type(&pty, "Q");  // Q stops as N does
    EXPECT_EQ(pty_finish(&pty), 0) << row.what;
    EXPECT_EQ(count_of(pty.screen, kMore), 1) << row.what;
    EXPECT_EQ(without_cr(pty.screen).find(row.first_page + kMore), screen.size() - want.size())
        << row.what << ": nothing more was written";
    expect_settings_restored();
    pty_close(&pty);
  }
}

// A bulletin-board system tells the caller's width with --columns; a pipe has none of its own.
TEST_F(DoorhostTest, ColumnsCountTheRowsOfWideLinesOverPipes) {
  write_cookie(board, "wide", wide_lines(1, 12));
  const std::string prompt = prompt_and_erase();
  struct Row {
    std::vector<std::string> options;
    std::string want;
    const char* what;
  } rows[] = {
      {{"--columns", "40"}, wide_lines(1, 2, "\n") + prompt, "four rows a line at 40"},
      {{}, wide_lines(1, 4, "\n") + prompt, "two rows a line at the 80 of a pipe"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> options = row.options;
    options.push_back("--lines=10");
    RunResult r = run(options, {"-q", "wide"}, "n");
    EXPECT_EQ(r.status, 0) << row.what << ": " << r.err;
    EXPECT_EQ(r.out, row.want) << row.what;
  }
}

TEST_F(DoorhostTerminalTest, NoPromptOnceTheCookieHasEnded) {
  for (int length = 3; length <= 15; ++length) {
    std::string name = "s";
    name += std::to_string(length);
    write_cookie(board, name, long_lines(1, length));
    for (const bool quiet : {true, false}) {
      const std::string what = std::to_string(length) + (quiet ? " lines after -q" : " lines");
      // Nine rows a page; the prompt's row starts the next one.
      const int rows = (quiet ? 1 : 3) + length;
      const int prompts = (rows - 1) / 9;
      ASSERT_TRUE(start(quiet ? std::vector<std::string>{"-q", name}
                              : std::vector<std::string>{name}))
          << what;
      for (int k = 1; k <= prompts; ++k) {
        ASSERT_TRUE(pty_wait_for(&pty, kMore, k)) << what << ": " << pty.screen;
        pty_type(&pty, " ");
      }
      EXPECT_EQ(pty_finish(&pty), 0) << what;
      const std::string screen = without_cr(pty.screen);
      EXPECT_EQ(count_of(screen, kMore), prompts) << what << ": " << screen;
      const std::string last = long_line(length);
      ASSERT_GE(screen.size(), last.size()) << what;
      EXPECT_EQ(screen.substr(screen.size() - last.size()), last) << what << ": " << screen;
      pty_close(&pty);
    }
  }
}

TEST_F(DoorhostTerminalTest, StrayKeysDoNotHoldThePromptOpen) {
  ASSERT_TRUE(start({"-q", "long"}, {"--timeout", "2"}));
  ASSERT_TRUE(pty_wait_for(&pty, kMore)) << pty.screen;
  // A key that is no answer every half second, for longer than the timeout; the host ends
  // on its own at the timeout, the limit only keeps a broken host from hanging the test.
  for (int i = 0; i < 40 * time_factor() && pty.status < 0; ++i) {
    pty_type(&pty, "x");
    usleep(500 * 1000);
    int status = 0;
    if (waitpid(pty.pid, &status, WNOHANG) == pty.pid) pty.status = status;
  }
  ASSERT_GE(pty.status, 0) << "the prompt still waits";
  EXPECT_EQ(pty_finish(&pty), 0);  // the timeout counts as a stop
  EXPECT_EQ(count_of(pty.screen, kMore), 1);
  EXPECT_EQ(pty.screen.find("Line 09"), std::string::npos);
  expect_settings_restored();
}

// Input that never ends and holds no answer, as from /dev/zero.
TEST_F(DoorhostTest, EndlessInputOfNoAnswerEndsAtTheTimeout) {
  int out_pipe[2];
  ASSERT_EQ(pipe(out_pipe), 0);
  const pid_t pid = start_child(
      doorhost_argv(board.path, kFixedClock, {"--timeout", "1", "--lines", "5"}, kDoorFile,
                    {"-q", "long"}),
      [&] {
        const int zero = open("/dev/zero", O_RDONLY);
        dup2(zero, 0);
        dup2(out_pipe[1], 1);
      });
  close(out_pipe[1]);
  std::string out;
  read_to_end(out_pipe[0], &out, 20000);  // the limit only keeps a broken host from hanging
  close(out_pipe[0]);
  kill(pid, SIGKILL);  // no effect on a host that has ended
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the prompt still waited";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(out, quiet_long_lines(3) + prompt_and_erase());
}

}  // namespace
