// doorhost as a bulletin-board system runs it: the caller's drop file, the ASCII character
// set, and doors found by name.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/door_support.h"
#include "testing/e2e_support.h"

namespace {

// A cookie with a letter, box drawing and a shade from code page 437's upper half.
const std::string kHighCookie = "**\r\nCaf\x82 \xC9\xCD\xBB \xB1\r\n";

class SysopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kDoorFile == nullptr) GTEST_SKIP() << "the door file or the host is not built yet";
    write_board(board, kHighCookie);
  }
  // The host over pipes on the board with a fixed clock, `options` before the door.
  RunResult run(const std::vector<std::string>& options, const std::vector<std::string>& args,
                const std::string& input = "", const std::string& door = kDoorFile,
                const std::vector<std::string>& env = {}) {
    return run_host(board.path, options, door, args, input, env);
  }
  // Writes a drop file of its own for each call, so the rows of a table keep theirs.
  std::string drop(const std::string& text) {
    const std::string path = board / ("DROP" + std::to_string(++drop_files) + ".SYS");
    write_file(path, text);
    return path;
  }
  TempDir board;
  int drop_files = 0;
};

TEST_F(SysopTest, DropFileChoosesTheCharacterSet) {
  struct Row {
    std::string dropfile;
    std::vector<std::string> options;
    std::string want;
    const char* what;
  } rows[] = {
      {door_sys("7E", 0), {}, "\nVandrel v0.2ss (c)", "7E: the banner in ASCII"},
      {door_sys("7E", 0), {"--charset", "utf8"}, "\nVandrel v0.2ss (c)",
       "7E wins over the command line's charset"},
      {door32_sys(0), {"--charset", "cp437"}, "\nVandrel v0.2ss (c)", "emulation 0: ASCII"},
      {door_sys("GR", 0), {"--charset", "cp437"}, "\nVandrel v0.2\xE1 (c)",
       "GR keeps the command line's charset"},
      {door_sys("NG", 0), {"--charset", "utf8"}, "\nVandrel v0.2\xC3\x9F (c)",
       "NG: no ANSI, but the charset stays"},
      {door32_sys(1), {"--charset", "utf8"}, "\nVandrel v0.2\xC3\x9F (c)", "emulation 1: ANSI"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> options = row.options;
    options.push_back("--dropfile");
    options.push_back(drop(row.dropfile));
    options.push_back("--lines=0");
    RunResult r = run(options, {});
    EXPECT_EQ(r.status, 0) << row.what << ": " << r.err;
    EXPECT_EQ(r.out.substr(0, std::string(row.want).size()), row.want) << row.what;
  }
}

TEST_F(SysopTest, AsciiCallersGetNoByteAboveSeven) {
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--charset", "ascii"},
        std::vector<std::string>{"--dropfile", drop(door_sys("7E", 0))}}) {
    RunResult r = run(options, {"-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "\nCafe +-+ #\n");
  }
}

TEST_F(SysopTest, CallersWithoutAnsiGetNoEscapeSequences) {
  write_file(board / "COOKIES/ANSI.APH",
             "**\r\n\x1B[1;31mRed\x1B[0m alert\x07!\r\n\x1B[2JTab\there\r\n");
  write_file(board / "COOKIES/ANSI.IDX", index_of({4}));
  const std::string plain = "\nRed alert!\nTab\there\n";
  const std::string as_is = "\n\x1B[1;31mRed\x1B[0m alert\x07!\n\x1B[2JTab\there\n";
  struct Row {
    std::vector<std::string> options;
    std::string want;
    const char* what;
  } rows[] = {
      {{"--charset", "ascii"}, plain, "the ascii charset"},
      {{"--dropfile", drop(door_sys("NG", 0)), "--charset", "cp437"}, plain, "DOOR.SYS NG"},
      {{"--dropfile", drop(door_sys("7E", 0))}, plain, "DOOR.SYS 7E"},
      {{"--dropfile", drop(door32_sys(0))}, plain, "DOOR32.SYS emulation 0"},
      {{"--dropfile", drop(door_sys("GR", 0)), "--charset", "cp437"}, as_is, "DOOR.SYS GR"},
      {{"--dropfile", drop(door32_sys(1)), "--charset", "utf8"}, as_is, "DOOR32.SYS ANSI"},
      {{"--charset", "cp437"}, as_is, "no drop file, cp437"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> options = row.options;
    options.push_back("--lines=0");
    RunResult r = run(options, {"-q", "ansi"});
    EXPECT_EQ(r.status, 0) << row.what << ": " << r.err;
    EXPECT_EQ(r.out, row.want) << row.what;
  }
}

TEST_F(SysopTest, PageLengthOfTheDropFileAndTheCommandLine) {
  struct Row {
    std::string dropfile;
    std::vector<std::string> options;
    int lines_before_prompt;
    const char* what;
  } rows[] = {
      // The door's line feed in place of the banner takes the first row of the page.
      {door_sys("GR", 6), {}, 4, "DOOR.SYS line 21 gives the page over pipes"},
      {door_sys("GR", 10), {"--lines", "4"}, 2, "--lines wins over the drop file"},
      {door_sys("GR", 10), {}, 8, "a page of 10 rows: the line feed and 8 lines, the prompt"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> options = row.options;
    options.push_back("--dropfile");
    options.push_back(drop(row.dropfile));
    RunResult r = run(options, {"-q", "long"}, "n");
    EXPECT_EQ(r.status, 0) << row.what << ": " << r.err;
    EXPECT_EQ(r.out, quiet_long_lines(row.lines_before_prompt) + prompt_and_erase()) << row.what;
  }
  // DOOR32.SYS tells no page length: output that is no terminal is not paged.
  RunResult r = run({"--dropfile", drop(door32_sys(1))}, {"-q", "long"});
  EXPECT_EQ(r.out, quiet_long_lines(kLongLines));
}

TEST_F(SysopTest, BadDropFileEndsWithStatus2) {
  mkdir((board / "DIR.SYS").c_str(), 0700);
  struct Row {
    std::string path;
    std::string message;  // part of standard error
    const char* what;
  } rows[] = {
      {board / "NONE.SYS", "cannot read drop file " + board / "NONE.SYS", "a missing file"},
      {board / "DIR.SYS", board / "DIR.SYS" + " holds no BBSDEV.DRP, DOOR32.SYS, DOOR.SYS or "
                                              "DORINFO1.DEF",
       "a directory without one"},
      {drop("COM1:\r\n"), "DOOR.SYS ends before line 19", "a DOOR.SYS cut short"},
      {drop(door_sys("XX", 10)), "DOOR.SYS line 20", "an unknown graphics mode"},
  };
  for (const Row& row : rows) {
    RunResult r = run({"--dropfile", row.path}, {"-q"});
    EXPECT_EQ(r.status, 2) << row.what;
    EXPECT_NE(r.err.find(row.message), std::string::npos) << row.what << ": " << r.err;
    EXPECT_EQ(r.err.find("HUNTER2"), std::string::npos) << row.what;
    EXPECT_EQ(r.out, "") << row.what;
  }
}

TEST_F(SysopTest, FindsADoorByName) {
  std::string door_dir = kDoorFile;
  door_dir.erase(door_dir.rfind('/'));
  TempDir empty;
  struct Row {
    std::string door;
    std::string search_path;
    int status;
    std::string out_or_err;  // the output on success, part of standard error on failure
    const char* what;
  } rows[] = {
      {"vandrel", empty.path + ":" + door_dir, 0, "\nCaf\x82 \xC9\xCD\xBB \xB1\n",
       "found in the second folder of VANDREL_DOOR_PATH"},
      {"vandrel.so", door_dir, 0, "\nCaf\x82 \xC9\xCD\xBB \xB1\n", "the name with its extension"},
      {"vandrel", empty.path, 2, "door vandrel not found: no vandrel.so in " + empty.path + ", ",
       "found nowhere: the message names the folders"},
      {"nosuch", door_dir, 2, "door nosuch not found", "a name of no door"},
  };
  for (const Row& row : rows) {
    RunResult r = run({"--lines", "0", "--charset", "cp437"}, {"-q"}, "", row.door,
                      {"VANDREL_DOOR_PATH=" + row.search_path});
    EXPECT_EQ(r.status, row.status) << row.what << ": " << r.err;
    if (row.status == 0) {
      EXPECT_EQ(r.out, row.out_or_err) << row.what;
    } else {
      EXPECT_NE(r.err.find(row.out_or_err), std::string::npos) << row.what << ": " << r.err;
      EXPECT_NE(r.err.find("/vandrel/doors"), std::string::npos) << row.what << ": " << r.err;
    }
  }
}

// ---- A caller at a terminal -------------------------------------------------------------

// The host on a pseudo-terminal, its screen read as it comes.
class SysopTerminalTest : public SysopTest {
 protected:
  void TearDown() override { pty_close(&pty); }
  PtyRun pty;
};

TEST_F(SysopTerminalTest, DropFilePageOfTenStopsAfterNineRows) {
  // The terminal has 40 rows; the caller's page is the drop file's.
  ASSERT_TRUE(pty_start(&pty,
                        doorhost_argv(board.path, kFixedClock,
                                      {"--dropfile", drop(door_sys("GR", 10))}, kDoorFile,
                                      {"-q", "long"}),
                        40));
  ASSERT_TRUE(pty_wait_for(&pty, kMore)) << pty.screen;
  EXPECT_EQ(without_cr(pty.screen), quiet_long_lines(8) + kMore);
  ASSERT_EQ(write(pty.master, "n", 1), 1);
  EXPECT_EQ(pty_finish(&pty), 0);
  EXPECT_EQ(without_cr(pty.screen).find("Line 09"), std::string::npos);
}

// A BBSDEV.DRP logoff time that has passed is the caller's time up, and it bounds the output
// too: the run ends at once, with nothing of the cookie written and no prompt waiting.
TEST_F(SysopTerminalTest, ALogoffTimePastEndsTheRunAtOnce) {
  const std::string logged_off =
      "1.0\r\nstdio\r\n0\r\nCountess\r\nk-7f3a9e\r\n80\r\n10\r\nY\r\nN\r\n\r\n"
      "2000-01-01T00:00:00Z\r\nIBM437\r\n";
  ASSERT_TRUE(pty_start(&pty,
                        doorhost_argv(board.path, kFixedClock, {"--dropfile", drop(logged_off)},
                                      kDoorFile, {"-q", "-p", "long"}),
                        10));
  EXPECT_EQ(pty_finish(&pty), 0);
  EXPECT_EQ(without_cr(pty.screen).find("Line 01"), std::string::npos) << pty.screen;
  EXPECT_EQ(without_cr(pty.screen).find(kMore), std::string::npos) << pty.screen;
}

// A time left of 0, or above 32767 minutes, is no limit the board knows: the prompts wait as
// without a drop file, for DOOR.SYS, DOOR32.SYS and DORINFO1.DEF alike.
TEST_F(SysopTerminalTest, ATimeLeftOfZeroOrOverLongIsNoLimit) {
  // DORINFO1.DEF is told by its name: it goes into a node directory of its own.
  const auto dorinfo = [this](const std::string& text) {
    const std::string node = board / ("node" + std::to_string(++drop_files));
    mkdir(node.c_str(), 0700);
    write_file(node + "/DORINFO1.DEF", text);
    return node;
  };
  for (const std::string& file : {drop(door32_sys(1, 0)), drop(door_sys("GR", 10, 0)),
                                  drop(door32_sys(1, 32768)), dorinfo(dorinfo1_def(1, 0)),
                                  dorinfo(dorinfo1_def(1, 99999999))}) {
    PtyRun run;
    ASSERT_TRUE(pty_start(&run,
                          doorhost_argv(board.path, kFixedClock, {"--dropfile", file},
                                        kDoorFile, {"-q", "long"}),
                          10));
    ASSERT_TRUE(pty_wait_for(&run, kMore)) << run.screen;
    pty_type(&run, "=");  // the prompt waited for the key: the rest follows
    EXPECT_EQ(pty_finish(&run), 0);
    EXPECT_NE(without_cr(run.screen).find("Line 09"), std::string::npos) << run.screen;
    pty_close(&run);
  }
}

}  // namespace
