// vridx --check from the outside: the built program on real files in a temporary directory,
// each row a board's cookie folder and what the check says of it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "testing/e2e_support.h"
#include "tests/vridx_support.h"

namespace {

// Files whose index vridx makes before the check, and files written as they stand (an
// index, or a cookie file edited after its index was made).
struct Board {
  std::map<std::string, std::string> indexed;
  std::map<std::string, std::string> written;
};

std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// A cookie file of one cookie of `rows` lines.
std::string cookie_of_rows(int rows) {
  std::string text = "**\r\n";
  for (int i = 1; i <= rows; ++i) text += "row " + std::to_string(i) + "\r\n";
  return text;
}

const std::string kWide = "  line 2 is ";
const std::string k24 = " rows: more than the 23 that a page of 24 shows above its prompt";

void make_board(const TempDir& dir, const Board& board) {
  for (const auto& [name, bytes] : board.indexed) write_file(dir / name, bytes);
  if (!board.indexed.empty()) {
    RunResult r = vridx({"*"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.out;
  }
  for (const auto& [name, bytes] : board.written) {
    if (name.back() == '/') {
      mkdir((dir / name).c_str(), 0755);
    } else {
      write_file(dir / name, bytes);
    }
  }
}

TEST(VridxCheck, TellsWhatEachCookieFileHolds) {
  const std::string utf8_79 = repeated("\xC3\xA9", 79);   // 79 columns in 158 bytes
  const std::string wide_40 = repeated("\xE4\xB8\xAD", 40);  // 40 wide characters, 80 columns
  struct Row {
    const char* what;
    Board board;
    Names args;
    std::string report;  // the output, its first and last line feed left out
    int status;
  } rows[] = {
      {"an index vridx just made is current", {{{"JOKES.APH", kJokes}}, {}}, {"jokes"},
       "JOKES.APH: 2 cookies, index current", 0},
      {"a cookie appended after indexing leaves the index stale",
       {{{"JOKES.APH", kJokes}}, {{"JOKES.APH", kJokes + "**\r\nNew.\r\n"}}}, {"jokes"},
       "JOKES.APH: 3 cookies, index stale (2 records): run vridx", 1},
      {"a cookie edited in place, as many records as cookies",
       {{{"JOKES.APH", kJokes}}, {{"JOKES.APH", "**\r\nRain.\r\nSun tomorrow.\r\n**\r\nKeep.\r\n"}}},
       {"jokes"}, "JOKES.APH: 2 cookies, index stale (2 records): run vridx", 1},
      {"an index with bytes after its records", {{}, {{"A.APH", "**\r\nA\r\n"},
       {"A.idx", std::string("\x04\0\0\0\0", 5)}}},
       {"a"}, "A.APH: 1 cookie, index stale (1 record): run vridx", 1},
      {"no index", {{}, {{"JOKES.APH", kJokes}}}, {"jokes"},
       "JOKES.APH: 2 cookies, index missing: run vridx", 1},
      {"an index the door cannot read", {{}, {{"JOKES.APH", kJokes}, {"JOKES.IDX/", ""}}},
       {"jokes"}, "JOKES.APH: 2 cookies, index unreadable: JOKES.IDX: Is a directory", 1},
      {"the index found in any case, as the door finds it",
       {{}, {{"jokes.aph", kJokes}, {"Jokes.Idx", kJokesIndex}}}, {"JOKES"},
       "jokes.aph: 2 cookies, index current", 0},
      {"an empty file and its empty index", {{{"EMPTY.APH", ""}}, {}}, {"empty"},
       "EMPTY.APH: 0 cookies, index current", 0},
      {"a name the door cannot be asked for", {{{"LONGNAME9.APH", kJokes}}, {}}, {"long*"},
       "LONGNAME9.APH: 2 cookies, index current\n"
       "  the door names cookie files by at most 8 characters: LONGNAME9 cannot be shown", 0},
      // Widths as doorhost counts the caller's columns.
      {"79 columns fit, 80 do not",
       {{{"W.APH", "**\r\n" + std::string(80, 'x') + "\r\n**\r\n" + std::string(79, 'y') +
                   "\r\n"}}, {}}, {"w"},
       "W.APH: 2 cookies, index current\n" + kWide + "80 columns wide: more than 79", 0},
      {"a UTF-8 cookie counts characters, and two columns for a wide one",
       {{{"U.APH", "**\r\n" + utf8_79 + "\r\n**\r\n" + wide_40 + "\r\n"}}, {}}, {"u"},
       "U.APH: 2 cookies, index current\n  line 4 is 80 columns wide: more than 79", 0},
      {"a tab moves to the next multiple of 8",
       {{{"T.APH", "**\r\n\t" + std::string(72, 'x') + "\r\n"}}, {}}, {"t"},
       "T.APH: 1 cookie, index current\n" + kWide + "80 columns wide: more than 79", 0},
      {"a last line without a line end is measured too",
       {{{"L.APH", "**\r\n" + std::string(81, 'x')}}, {}}, {"l"},
       "L.APH: 1 cookie, index current\n" + kWide + "81 columns wide: more than 79", 0},
      {"text before the first separator is never shown, nor measured",
       {{{"H.APH", std::string(100, 'h') + "\r\n**\r\nA\r\n"}}, {}}, {"h"},
       "H.APH: 1 cookie, index current", 0},
      // Rows of a 24-row page: 23 above the prompt.
      {"a cookie of 23 rows fits a page", {{{"R.APH", cookie_of_rows(23)}}, {}}, {"r"},
       "R.APH: 1 cookie, index current", 0},
      {"one of 24 rows does not",
       {{{"R.APH", cookie_of_rows(24)}}, {}}, {"r"},
       "R.APH: 1 cookie, index current\n  the cookie at line 2 takes 24" + k24, 0},
      {"a line wider than the screen takes two rows",
       {{{"R.APH", cookie_of_rows(22) + std::string(81, 'x') + "\r\n"}}, {}}, {"r"},
       "R.APH: 1 cookie, index current\n  line 24 is 81 columns wide: more than 79\n"
       "  the cookie at line 2 takes 24" + k24, 0},
      // Repeats, by the text the door shows.
      {"a cookie twice, and a third time in LF text",
       {{{"D.APH", "**\r\nSame.\r\n**\r\nOther.\r\n**\r\nSame.\r\n**\nSame.\n"}}, {}}, {"d"},
       "D.APH: 4 cookies, index current\n"
       "  the cookie at line 6 is the one at line 2 again\n"
       "  the cookie at line 8 is the one at line 2 again", 0},
      {"a last line without a line end is shown with one",
       {{{"D.APH", "**\r\nSame.\r\n**\r\nSame."}}, {}}, {"d"},
       "D.APH: 2 cookies, index current\n  the cookie at line 4 is the one at line 2 again",
       0},
      {"an empty line more is another cookie",
       {{{"D.APH", "**\r\nSame.\r\n**\r\nSame.\r\n\r\n"}}, {}}, {"d"},
       "D.APH: 2 cookies, index current", 0},
      {"a byte order mark: lines counted from the text after it",
       {{{"M.APH", "\xEF\xBB\xBF**\r\nA\r\n**\r\nA\r\n"}}, {}}, {"m"},
       "M.APH: 2 cookies, index current\n  the cookie at line 4 is the one at line 2 again", 0},
      // Patterns as vridx takes them.
      {"a pattern that matches nothing", {{{"JOKES.APH", kJokes}}, {}}, {"nosuch", "jokes"},
       "No cookie file matches nosuch\nJOKES.APH: 2 cookies, index current", 1},
      {"a name read to its first 8 characters", {{{"LONGNAME.APH", kJokes}}, {}},
       {"longname9"}, "LONGNAME.APH: 2 cookies, index current", 0},
      {"every cookie file of the folder without a pattern",
       {{{"A.APH", "**\r\nA\r\n"}}, {{"notes.txt", "not a cookie file"}}}, {},
       "A.APH: 1 cookie, index current", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    make_board(dir, row.board);
    std::map<std::string, std::string> before;
    for (const std::string& name : list_dir(dir.path)) {
      struct stat st;
      lstat((dir / name).c_str(), &st);
      before[name] = S_ISREG(st.st_mode) ? read_file(dir / name) : "";
    }
    Names args = {"--check"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    RunResult r = vridx(args, dir.path);
    EXPECT_EQ(r.out, "\n" + row.report + "\n");
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.err, "");
    // The check changes nothing: no file made, none rewritten.
    std::map<std::string, std::string> after;
    for (const std::string& name : list_dir(dir.path)) {
      struct stat st;
      lstat((dir / name).c_str(), &st);
      after[name] = S_ISREG(st.st_mode) ? read_file(dir / name) : "";
    }
    EXPECT_EQ(after, before);
  }
}

// A folder of many files in one run: each gets its report, and one stale index makes the
// status 1 whatever the others.
TEST(VridxCheck, OneStaleIndexAmongCurrentOnes) {
  TempDir dir;
  make_board(dir, {{{"A.APH", "**\r\nA\r\n"}, {"B.APH", "**\r\nB\r\n"}}, {}});
  RunResult r = vridx({"--check", "a", "b"}, dir.path);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\nA.APH: 1 cookie, index current\nB.APH: 1 cookie, index current\n");
  write_file(dir / "B.APH", "**\r\nB\r\n**\r\nC\r\n");
  r = vridx({"--check", "a", "b"}, dir.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "\nA.APH: 1 cookie, index current\n"
                   "B.APH: 2 cookies, index stale (1 record): run vridx\n");
  // Indexed again, it is current.
  ASSERT_EQ(vridx({"b"}, dir.path).status, 0);
  EXPECT_EQ(vridx({"--check", "b"}, dir.path).status, 0);
}

}  // namespace
