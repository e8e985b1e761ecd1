// --fit through doorhost and the door: of a cookie file's cookies, the one that fits the page
// below what the door wrote before it comes, never a More prompt, at pages and widths of every
// size, with wide characters, spellings of several columns and CR LF line ends; with no
// cookie that fits, the shortest; with no page, --fit is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/draw_support.h"

namespace {

class FitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kDoorFile == nullptr) GTEST_SKIP() << "the door file or the host is not built yet";
  }
  // A run with --fit on a page of `lines` rows, `columns` wide, output on a pipe.
  RunResult fit_run(const std::string& name, int lines, int columns,
                    const std::vector<std::string>& more = {}) {
    std::vector<std::string> options = {"--config", "/dev/null", "--fit", "--lines",
                                        std::to_string(lines), "--columns",
                                        std::to_string(columns)};
    options.insert(options.end(), more.begin(), more.end());
    return run_program(doorhost_argv(board.path, kRealClock, options, kDoorFile, {"-q", name}),
                       board.path, "", {"LC_ALL=C"});
  }
  TempDir board;
};

// Each row: a cookie file of cookies that take more rows than the page has left and one that
// fits, on a page and a width; 20 runs must each show the one that fits.
TEST_F(FitTest, OnlyTheCookieThatFitsComesAndNoPrompt) {
  const std::string wide5 = "\xE5\xAF\xBF\xE5\x8F\xB8\xE5\xAF\xBF\xE5\x8F\xB8\xE5\xAF\xBF";
  const std::string wide6 = wide5 + "\xE5\x8F\xB8";
  const std::string dots2 = "\xE2\x80\xA6\xE2\x80\xA6";
  struct Row {
    int lines;
    int columns;
    std::vector<std::string> options;
    std::vector<std::string> cookies;  // the first of them is the one that fits
    const char* what;
  } rows[] = {
      {5, 80, {}, {"Three\nrows\nleft\n", "Four\nrows\nare\ntoo many\n", "A\nB\nC\nD\nE\nF\n"},
       "a page of 5: 4 rows above the prompt, 1 of them the quiet door's line feed"},
      {3, 20, {}, {std::string(20, 'x') + "\n", std::string(21, 'y') + "\n", "two\nlines\n"},
       "one row left, 20 wide: 21 characters wrap"},
      {24, 40, {}, {std::string(40 * 22, 'z') + "\n", std::string(40 * 22 + 1, 'w') + "\n"},
       "22 rows left of a 24-row page, one long line"},
      {3, 10, {"--charset", "utf8"}, {wide5 + "\n", wide6 + "\n", "a\nb\n"},
       "wide characters: five fill 10 columns, six wrap"},
      {3, 6, {"--charset", "cp437"}, {wide6 + "\n", wide6 + "x\n", "a\nb\n"},
       "the same for code page 437: each a ? of one column"},
      {3, 8, {"--charset", "ascii"}, {"ab" + dots2 + "\n", "abc" + dots2 + "\n", "a\nb\n"},
       "ASCII spells each ellipsis ... in three columns"},
      {4, 80, {"--crlf"}, {"One\nTwo\n", "One\nTwo\nThree\n", "1\n2\n3\n4\n"},
       "CR LF line ends take no more rows"},
  };
  for (const Row& row : rows) {
    add_cookies(board, "FIT", row.cookies);
    for (int run = 0; run < 20; ++run) {
      const RunResult r = fit_run("fit", row.lines, row.columns, row.options);
      ASSERT_EQ(r.status, 0) << row.what << r.err;
      EXPECT_EQ(r.out.find("More"), std::string::npos) << row.what << ": " << r.out;
      std::string shown = row.cookies[0];
      if (!row.options.empty() && row.options[0] == "--crlf") {
        shown = "";
        for (char c : row.cookies[0]) shown += c == '\n' ? std::string("\r\n") : std::string(1, c);
        EXPECT_EQ(r.out, "\r\n" + shown) << row.what;
      } else if (row.options.size() == 2 && row.options[1] == "cp437") {
        EXPECT_EQ(r.out, "\n??????\n") << row.what;
      } else if (row.options.size() == 2 && row.options[1] == "ascii") {
        EXPECT_EQ(r.out, "\nab......\n") << row.what;
      } else {
        EXPECT_EQ(r.out, "\n" + shown) << row.what;
      }
    }
  }
}

TEST_F(FitTest, WithNoCookieThatFitsTheShortestComes) {
  add_cookies(board, "TALL", {"Five\n2\n3\n4\n5\n", "Three\n2\n3\n", "Four\n2\n3\n4\n"});
  for (int run = 0; run < 10; ++run) {
    // Two rows are left of a page of 4: the shortest's first two, and the prompt.
    const RunResult r = fit_run("tall", 4, 80, {"--verbose"});
    EXPECT_EQ(r.out.rfind("\nThree\n2\nMore", 0), 0u) << r.out;
    EXPECT_NE(r.err.find("none fits: the shortest met is shown"), std::string::npos) << r.err;
  }
}

TEST_F(FitTest, ADeckPassesCookiesThatDoNotFitOverAsSeen) {
  add_cookies(board, "TALL", {"short one\n", "a\nb\nc\nd\n", "short two\n", "e\nf\ng\nh\n"});
  mkdir((board / "state").c_str(), 0700);
  std::vector<std::string> shown;
  for (int run = 0; run < 4; ++run) {
    const RunResult r =
        fit_run("tall", 3, 80, {"--deck", "--state-dir", board / "state", "--caller", "8"});
    EXPECT_EQ(r.out.find("More"), std::string::npos) << r.out;
    shown.push_back(r.out);
  }
  // Two orders of four: each shows its two short cookies, its tall ones passed over.
  EXPECT_EQ(count_of(shown[0] + shown[1] + shown[2] + shown[3], "short one"), 2);
  EXPECT_EQ(count_of(shown[0] + shown[1] + shown[2] + shown[3], "short two"), 2);
  EXPECT_NE(shown[0], shown[1]);
}

TEST_F(FitTest, IsRefusedWithoutAPage) {
  add_cookies(board, "FIT", {"a\n"});
  const RunResult zero = fit_run("fit", 0, 80);
  EXPECT_EQ(zero.status, 2);
  EXPECT_NE(zero.err.find("--fit needs a page"), std::string::npos) << zero.err;
  EXPECT_EQ(zero.out, "");
}

}  // namespace
