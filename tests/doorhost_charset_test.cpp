// Cookies of both character sets as each caller gets them: UTF-8 and code page 437 cookies,
// told apart by their own bytes, to callers of UTF-8, code page 437 and ASCII terminals; the
// rows that UTF-8 characters take; a file that begins with a byte order mark.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/door_support.h"
#include "testing/e2e_support.h"

namespace {

class CharsetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kDoorFile == nullptr) GTEST_SKIP() << "the door file or the host is not built yet";
    mkdir((board / "COOKIES").c_str(), 0700);
  }
  // A pick from a cookie file of the one cookie `text` (LF lines, written CR LF), with the
  // host's `options`; the host runs in the C locale.
  RunResult pick_one(const std::string& text, const std::vector<std::string>& options) {
    write_file(board / "COOKIES/ONE.APH", cookie_file({text}));
    write_file(board / "COOKIES/ONE.IDX", index_of({4}));
    std::vector<std::string> all = {"--lines", "0"};
    all.insert(all.end(), options.begin(), options.end());
    return run_host(board.path, all, kDoorFile, {"-q", "ONE"});
  }
  TempDir board;
};

std::string repeat(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

TEST_F(CharsetTest, EachCookieReachesEachCallerInTheCallersCharset) {
  // A line of 150 bytes of three-byte characters, and one of four-byte characters: the door
  // reads 79 bytes at a time, so pieces end inside characters.
  const std::string euros = repeat("\xE2\x82\xAC", 50) + "\n";
  const std::string faces = "a" + repeat("\xF0\x9F\x98\x80", 37) + "\n";
  struct Row {
    std::string cookie;
    const char* cookie_charset;  // --cookie-charset
    std::string utf8;            // what each caller gets
    std::string cp437;
    std::string ascii;
    const char* what;
  } rows[] = {
      {"Caf\xC3\xA9 \xE2\x80\x94 \xC2\xBD \xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D "
       "\xE2\x80\x98s\xE2\x80\x99 \xC3\x9F\xE2\x80\xA6 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e\n",
       "auto",
       "Caf\xC3\xA9 \xE2\x80\x94 \xC2\xBD \xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D "
       "\xE2\x80\x98s\xE2\x80\x99 \xC3\x9F\xE2\x80\xA6 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e\n",
       "Caf\x82 - \xAB EUR \"q\" 's' \xE1... cr\x8Ame br\x96l\x82" "e\n",
       "Cafe - 1/2 EUR \"q\" 's' ss... creme brulee\n",
       "a UTF-8 cookie: its own bytes, code page 437 bytes and near spellings, ASCII"},
      {"\xDA\xC4\xC4\xBF\n\xB3\xB0\xB1\xB3\n\xB3\xB2\xDB\xB3\n\xC0\xC4\xC4\xD9\n\xC4\xBF\n", "auto",
       "\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x80\xE2\x94\x90\n"
       "\xE2\x94\x82\xE2\x96\x91\xE2\x96\x92\xE2\x94\x82\n"
       "\xE2\x94\x82\xE2\x96\x93\xE2\x96\x88\xE2\x94\x82\n"
       "\xE2\x94\x94\xE2\x94\x80\xE2\x94\x80\xE2\x94\x98\n"
       "\xE2\x94\x80\xE2\x94\x90\n",
       "\xDA\xC4\xC4\xBF\n\xB3\xB0\xB1\xB3\n\xB3\xB2\xDB\xB3\n\xC0\xC4\xC4\xD9\n\xC4\xBF\n",
       "+--+\n|##|\n|##|\n+--+\n-+\n",
       "code page 437 box art, shades and blocks, its last line alone valid UTF-8"},
      {"Caf\x82 na\x8Bve \xAB \xE1 cr\x8Ame br\x96l\x82" "e\n", "auto",
       "Caf\xC3\xA9 na\xC3\xAFve \xC2\xBD \xC3\x9F cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e\n",
       "Caf\x82 na\x8Bve \xAB \xE1 cr\x8Ame br\x96l\x82" "e\n",
       "Cafe naive 1/2 ss creme brulee\n",
       "code page 437 letters"},
      {"Zoe\xCC\x88 and Zo\xC3\xAB\n", "auto", "Zoe\xCC\x88 and Zo\xC3\xAB\n",
       "Zo\x89 and Zo\x89\n", "Zoe and Zoe\n",
       "a decomposed letter is composed for callers without UTF-8, as the precomposed comes"},
      {"Plain text, \"quoted\".\n", "auto", "Plain text, \"quoted\".\n",
       "Plain text, \"quoted\".\n", "Plain text, \"quoted\".\n", "plain ASCII: the same to all"},
      {"caf\xC3\xA9 caf\x82\n", "auto",
       "caf\xE2\x94\x9C\xE2\x8C\x90 caf\xC3\xA9\n", "caf\xC3\xA9 caf\x82\n", "caf+- cafe\n",
       "valid and invalid UTF-8 mixed: code page 437"},
      {"caf\xC3\xA9 caf\x82 \xE2\x82\n", "utf8",
       "caf\xC3\xA9 caf\xEF\xBF\xBD \xEF\xBF\xBD\n", "caf\x82 caf? ?\n", "cafe caf? ?\n",
       "the same forced to utf8: each invalid sequence a replacement character"},
      {"caf\xC3\xA9\n", "cp437", "caf\xE2\x94\x9C\xE2\x8C\x90\n", "caf\xC3\xA9\n", "caf+-\n",
       "valid UTF-8 forced to cp437"},
      {euros, "auto", euros, repeat("EUR", 50) + "\n", repeat("EUR", 50) + "\n",
       "a UTF-8 line of 150 bytes comes out whole"},
      {faces, "auto", faces, "a" + repeat("?", 37) + "\n", "a" + repeat("?", 37) + "\n",
       "four-byte characters cut by the pieces"},
  };
  for (const Row& row : rows) {
    const std::pair<const char*, const std::string*> callers[] = {
        {"utf8", &row.utf8}, {"cp437", &row.cp437}, {"ascii", &row.ascii}};
    for (const auto& [caller, want] : callers) {
      const RunResult r =
          pick_one(row.cookie, {"--charset", caller, "--cookie-charset", row.cookie_charset});
      EXPECT_EQ(r.status, 0) << row.what << ", " << caller << ": " << r.err;
      EXPECT_EQ(r.out, "\n" + *want) << row.what << ", " << caller;
    }
  }
}

TEST_F(CharsetTest, TheCLocaleGetsAsciiWithItsEscapeSequences) {
  // The C locale's character set is ASCII; it tells nothing of the terminal's ANSI, which
  // --charset ascii turns off.
  const std::string cookie = "\x1B[1mCaf\x82\x1B[0m \xC3\xA9\n";
  const RunResult by_locale = pick_one(cookie, {});
  EXPECT_EQ(by_locale.out, "\n\x1B[1mCafe\x1B[0m +-\n") << by_locale.err;
  const RunResult given = pick_one(cookie, {"--charset", "ascii"});
  EXPECT_EQ(given.out, "\nCafe +-\n") << given.err;
}

TEST_F(CharsetTest, EachCookieOfAFileIsDecidedAlone) {
  // One file, a UTF-8 cookie and a code page 437 one: each keeps its own character set.
  write_file(board / "COOKIES/TWO.APH", cookie_file({"Caf\xC3\xA9\n", "Na\x8Bve\n"}));
  write_file(board / "COOKIES/TWO.IDX", index_of({4, 15}));
  std::set<std::string> seen;
  for (int clock = 1; clock <= 16; ++clock) {
    const RunResult r =
        run_program(doorhost_argv(board.path, clock, {"--lines", "0", "--charset", "utf8"},
                                  kDoorFile, {"-q", "TWO"}),
                    board.path);
    EXPECT_EQ(r.status, 0) << r.err;
    seen.insert(r.out);
  }
  EXPECT_EQ(seen, (std::set<std::string>{"\nCaf\xC3\xA9\n", "\nNa\xC3\xAFve\n"}));
}

TEST_F(CharsetTest, AByteOrderMarkedFileIndexesAndShowsItsFirstCookie) {
  // The first separator line follows the mark.
  write_file(board / "COOKIES/MARK.APH", "\xEF\xBB\xBF**\r\nCaf\xC3\xA9\r\n");
  const RunResult indexed = run_program({VRIDX_PATH, "MARK.APH"}, board / "COOKIES");
  ASSERT_EQ(indexed.status, 0) << indexed.out << indexed.err;
  ASSERT_EQ(read_file(board / "COOKIES/MARK.idx"), std::string("\x07\0\0\0", 4));
  const RunResult r = run_program(
      doorhost_argv(board.path, kFixedClock, {"--lines", "0", "--charset", "utf8"}, kDoorFile,
                    {"-q", "MARK"}),
      board.path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\nCaf\xC3\xA9\n");
}

TEST_F(CharsetTest, WideCharactersTakeTwoColumnsOnTheTerminal) {
  // On a terminal of 20 columns and 5 rows, a page holds 4 rows above its prompt: the line
  // feed of -q one, 19 two-byte letters one, 12 wide characters two, so the prompt comes
  // before the last line. Counted by bytes, the letters would take two rows; counted one
  // column a character, the whole cookie would fit.
  const std::string letters = repeat("\xC3\xA9", 19) + "\n";
  const std::string wide = repeat("\xE4\xB8\xAD", 12) + "\n";
  write_file(board / "COOKIES/WIDE.APH", cookie_file({letters + wide + "end\n"}));
  write_file(board / "COOKIES/WIDE.IDX", index_of({4}));
  std::vector<std::string> door = doorhost_argv(board.path, kFixedClock, {"--charset", "utf8"},
                                                kDoorFile, {"-q", "WIDE"});
  std::string command = "stty cols 20 rows 5 && exec " + shell_command(door[0]);
  for (size_t i = 1; i < door.size(); ++i) command += " '" + door[i] + "'";
  PtyRun pty;
  ASSERT_TRUE(pty_start(&pty, {"/bin/sh", "-c", command}, 10));
  ASSERT_TRUE(pty_wait_for(&pty, kMore)) << pty.screen;
  EXPECT_EQ(without_cr(pty.screen), "\n" + letters + wide + kMore);
  pty_type(&pty, "y");
  EXPECT_EQ(pty_finish(&pty), 0);
  EXPECT_NE(pty.screen.find("end\r\n"), std::string::npos) << pty.screen;
  pty_close(&pty);
}

}  // namespace
