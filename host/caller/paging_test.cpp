#include "host/caller/paging.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <vector>
#include <unistd.h>

#include "host/caller/hangup.h"

namespace {

// A paging over pipes: the test writes the caller's keys and reads what the caller sees.
class PagingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(keys_pipe), 0);
    ASSERT_EQ(pipe(screen_pipe), 0);
    fcntl(screen_pipe[0], F_SETFL, O_NONBLOCK);
    output_init(&out, screen_pipe[1], Charset::kCp437, false);
    keyboard_init(&keys, keys_pipe[0]);
    paging_init(&paging, &out, &keys, 3);
    paging.timeout_ms = 2000;  // keys are typed before the prompt shows; no test waits for it
  }
  void TearDown() override {
    for (int fd : {keys_pipe[0], keys_pipe[1], screen_pipe[0], screen_pipe[1]}) {
      if (fd >= 0) close(fd);
    }
  }
  void type(const std::string& keys_typed) {
    ASSERT_EQ(write(keys_pipe[1], keys_typed.data(), keys_typed.size()),
              static_cast<ssize_t>(keys_typed.size()));
  }
  void hang_up_keys() {
    close(keys_pipe[1]);
    keys_pipe[1] = -1;
  }
  void lines(int count) {
    for (int i = 0; i < count; ++i) paging_write(&paging, "line\n", 5);
  }
  // The door's display: each piece is written and checked, until a check says stop. Returns
  // the number of checks that said go on.
  int display(const std::vector<std::string>& pieces) {
    int went_on = 0;
    for (const std::string& piece : pieces) {
      paging_write(&paging, piece.data(), piece.size());
      if (paging_check(&paging)) break;
      ++went_on;
    }
    return went_on;
  }
  std::string screen() {
    output_flush(&out);
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = read(screen_pipe[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    return got;
  }
  size_t keys_left() {
    char buf[64];
    ssize_t n = 0;
    fcntl(keys_pipe[0], F_SETFL, O_NONBLOCK);
    n = read(keys_pipe[0], buf, sizeof buf);
    return n > 0 ? static_cast<size_t>(n) : 0;
  }

  int keys_pipe[2] = {-1, -1};
  int screen_pipe[2] = {-1, -1};
  Output out;
  Keyboard keys;
  Paging paging;
};

// The prompt and what takes it back: a CR, blanks over it, a CR. (Built by appending: GCC 12
// warns, wrongly, of overlapping copies in a concatenation in a Release build.)
std::string prompt_and_erase() {
  std::string text = kMorePrompt;
  text += '\r';
  text.append(sizeof kMorePrompt - 1, ' ');
  text += '\r';
  return text;
}
const std::string kPrompt = prompt_and_erase();

TEST(MoreAnswer, EveryKeyHasItsMeaning) {
  struct Row {
    unsigned char key;
    MoreAnswer answer;
  } rows[] = {
      {'Y', MoreAnswer::kGoOn},    {'y', MoreAnswer::kGoOn},   {'\r', MoreAnswer::kGoOn},
      {'\n', MoreAnswer::kGoOn},   {' ', MoreAnswer::kGoOn},   {'=', MoreAnswer::kNonstop},
      {'N', MoreAnswer::kStop},    {'n', MoreAnswer::kStop},   {'S', MoreAnswer::kStop},
      {'s', MoreAnswer::kStop},    {'Q', MoreAnswer::kStop},   {'q', MoreAnswer::kStop},
      {0x03, MoreAnswer::kStop},   {0x0B, MoreAnswer::kStop},  {0x18, MoreAnswer::kStop},
      {'x', MoreAnswer::kIgnore},  {0x1B, MoreAnswer::kIgnore}, {'0', MoreAnswer::kIgnore},
      {0xE1, MoreAnswer::kIgnore}, {0x00, MoreAnswer::kIgnore},
  };
  for (const Row& row : rows) EXPECT_EQ(more_answer(row.key), row.answer) << int(row.key);
}

// A page of 3 rows holds 2 rows of text above the prompt's row, on a screen of 16 columns.
TEST_F(PagingTest, ThePromptIsShownOnlyWhenTheDoorWritesOn) {
  struct Row {
    std::vector<std::string> pieces;
    std::string keys;
    std::string want;   // the screen
    int went_on;        // checks that said go on
    const char* what;
  } rows[] = {
      {{"1\n", "2\n"}, "", "1\n2\n", 2, "a cookie that ends with the page: no prompt"},
      {{"1\n"}, "", "1\n", 1, "a shorter one neither"},
      {{"1\n", "2\n", "3\n"}, "y", "1\n2\n" + kPrompt + "3\n", 3,
       "the prompt comes before the line that does not fit"},
      {{"1\n", "2\n", "3\n", "4\n"}, "n", "1\n2\n" + kPrompt, 2,
       "stop drops the line about to be written, and the check after it says stop"},
      {{"1\n", "2\n", "3\n", "4\n"}, "Q", "1\n2\n" + kPrompt, 2, "Q stops too"},
      {{"1\n", "2\n", "3\n", "4\n", "5\n", "6\n"}, " =", "1\n2\n" + kPrompt + "3\n4\n" +
       kPrompt + "5\n6\n", 6, "the prompt's row starts the next page; = shows the rest"},
      {{"1\n", "2\n", "3\n", "4\n"}, "xz\x1B" "y", "1\n2\n" + kPrompt + "3\n4\n", 4,
       "keys that are no answer are passed over"},
      {{"1234567890123456", "7\n", "3\n"}, "y", "1234567890123456" "7\n" + kPrompt + "3\n", 3,
       "pieces of one line wider than the screen: its rows count"},
      {{"1\n", "abcdefghijklmnop" "qrstuvwxyz\n"}, "y",
       "1\nabcdefghijklmnop\r\n" + kPrompt + "qrstuvwxyz\n", 2,
       "a line that would wrap off the page goes on below the prompt"},
      {{"1\n", "\t\tx", "\n", "3\n"}, "n", "1\n\t\tx\n" + kPrompt, 3,
       "a tab stays on the last column"},
  };
  for (const Row& row : rows) {
    paging.stopped = false;
    paging.nonstop = false;
    rows_init(&out.rows, 16, false);
    type(row.keys);
    EXPECT_EQ(display(row.pieces), row.went_on) << row.what;
    EXPECT_EQ(screen(), row.want) << row.what;
    EXPECT_EQ(keys_left(), 0u) << row.what;
    fcntl(keys_pipe[0], F_SETFL, 0);
  }
}

// A prompt wider than the screen would wrap and push a row off it: it is cut to fit, and
// so is the blank that takes it back.
TEST_F(PagingTest, PromptsAreCutToTheScreensWidth) {
  rows_init(&out.rows, 10, false);
  type("y");
  EXPECT_EQ(display({"1\n", "2\n", "3\n"}), 3);
  EXPECT_EQ(screen(), "1\n2\nMore (Y/n/\r          \r3\n");
  type("\r");
  paging_pause(&paging);
  EXPECT_EQ(screen(), "Press [Ent\r          \r");
}

TEST_F(PagingTest, EverythingOfTheRunCountsTowardTheFirstPage) {
  // The banner comes before the display begins.
  const std::string banner = "\nBanner\n\n";
  paging.lines = 5;
  paging_write(&paging, banner.data(), banner.size());
  type("n");
  EXPECT_EQ(display({"1\n", "2\n", "3\n"}), 1);
  EXPECT_EQ(screen(), banner + "1\n" + kPrompt);
  // A stop holds for the rest of the run: a later display writes nothing.
  EXPECT_EQ(display({"again\n"}), 0);
  EXPECT_EQ(screen(), "");
}

TEST_F(PagingTest, EnterAsCrLfAnswersOnePromptOnly) {
  type("\r\nn");
  EXPECT_EQ(display({"1\n", "2\n", "3\n", "4\n", "5\n"}), 4);  // the LF was no answer
}

TEST_F(PagingTest, NoKeyInTimeOrNoInputStops) {
  paging.timeout_ms = 0;
  lines(3);  // the pipe stays open and empty: the timeout
  EXPECT_TRUE(paging_check(&paging));
  EXPECT_FALSE(keys.ended);
  paging.stopped = false;
  hang_up_keys();
  paging.timeout_ms = kPromptTimeoutMs;  // the end of the input ends the wait at once
  lines(3);
  EXPECT_TRUE(paging_check(&paging));
  EXPECT_TRUE(keys.ended);
}

TEST_F(PagingTest, BytesThatAreNoAnswerDoNotHoldThePromptOpen) {
  const int zero = open("/dev/zero", O_RDONLY);
  ASSERT_GE(zero, 0);
  keyboard_init(&keys, zero);
  struct Row {
    int timeout_ms;
    int64_t call_ends_in_ms;
    const char* what;
  } rows[] = {
      {300, 60 * 1000, "the timeout runs from when the prompt is shown"},
      {kPromptTimeoutMs, 0, "the caller's time is up"},
      {kPromptTimeoutMs, 300, "the caller's time runs out while the prompt waits"},
  };
  for (const Row& row : rows) {
    paging.stopped = false;
    paging.timeout_ms = row.timeout_ms;
    paging.call_ends_ms = monotonic_ms() + row.call_ends_in_ms;
    lines(3);
    EXPECT_TRUE(paging_check(&paging)) << row.what;
    screen();
  }
  close(zero);
}

TEST_F(PagingTest, NoPagingAndFailedOutput) {
  paging.lines = 0;
  lines(50);
  EXPECT_FALSE(paging_check(&paging));  // no paging, no key asked for
  EXPECT_EQ(screen().find(kMorePrompt), std::string::npos);
  out.failed = true;
  EXPECT_TRUE(paging_check(&paging));  // a caller who hung up is asked nothing
}

// The prompt itself cannot be written (the caller's side closed): no key is waited for.
TEST_F(PagingTest, PromptThatCannotBeShownWaitsForNoKey) {
  signal(SIGPIPE, SIG_IGN);
  close(screen_pipe[0]);
  screen_pipe[0] = -1;
  paging.timeout_ms = kPromptTimeoutMs;
  type("yy");
  lines(3);  // the third line finds the page full
  EXPECT_TRUE(paging_check(&paging));
  paging_pause(&paging);
  EXPECT_EQ(keys_left(), 2u);  // neither prompt read a key
}

// A cookie that ends inside an escape sequence leaves the host's prompt whole: the sequence is
// ended on an ANSI caller's terminal (CAN, then the attributes reset), and the filter of a
// caller without ANSI starts afresh, so that no byte of the prompt is taken for the sequence's.
TEST_F(PagingTest, APromptAfterASequenceLeftOpenIsWhole) {
  paging.timeout_ms = kPromptTimeoutMs;
  const std::string blank = "\r" + std::string(sizeof kPausePrompt - 1, ' ') + "\r";
  struct Row {
    bool no_ansi;
    std::string cookie;
    std::string screen;  // up to the prompt and its erasing
    const char* what;
  } rows[] = {
      {true, "Alert \x1b[1;\n", "Alert \n", "no ANSI, a CSI left open"},
      {true, "Alert \x1b", "Alert ", "no ANSI, an ESC at the end"},
      {true, "Alert \x1b[1;31mred\n", "Alert red\n", "no ANSI, every sequence ended"},
      {false, "Alert \x1b[1;\n", "Alert \x1b[1;\n\x18\x1b[0m", "ANSI, a CSI left open"},
      {false, "Alert \x1b", "Alert \x1b\x18\x1b[0m", "ANSI, an ESC at the end"},
      {false, "Alert \x1b[1;31mred\n", "Alert \x1b[1;31mred\n",
       "ANSI, every sequence ended: nothing added"},
  };
  for (const Row& row : rows) {
    out.no_ansi = row.no_ansi;
    out.dropping = EscapeState::kText;
    rows_init(&out.rows, 80, false);
    output_text(&out, row.cookie.data(), row.cookie.size());
    type("\r");
    paging_pause(&paging);
    EXPECT_EQ(screen(), row.screen + kPausePrompt + blank) << row.what;
  }
}

TEST_F(PagingTest, PauseWaitsForEnter) {
  paging.timeout_ms = kPromptTimeoutMs;
  output_text(&out, "Keep calm.\n", 11);
  type("yn \rz");
  paging_pause(&paging);
  unsigned char next = 0;  // Enter ended the wait; the key after it is kept for later
  ASSERT_EQ(keyboard_read(&keys, monotonic_ms(), &next), KeyResult::kKey);
  EXPECT_EQ(next, 'z');
  EXPECT_EQ(screen(), std::string("Keep calm.\n") + kPausePrompt + "\r" +
                          std::string(sizeof kPausePrompt - 1, ' ') + "\r");
  hang_up_keys();
  paging_pause(&paging);  // the end of the input: returns at once
  EXPECT_NE(screen().find(kPausePrompt), std::string::npos);
}

}  // namespace
