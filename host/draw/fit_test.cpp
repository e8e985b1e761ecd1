#include "host/draw/fit.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Measured {
  bool fits;
  uint32_t rows;
};

// The cookie that `file` holds at `offset`, on a screen `columns` wide whose page shows
// `page_rows` rows of text, `used_rows` of them (and `column` columns) written before.
Measured measure(const std::string& file, int64_t offset, uint16_t columns, uint32_t page_rows,
                 uint32_t used_rows = 0, uint16_t column = 0, bool utf8_screen = true,
                 CookieCharset cookies = CookieCharset::kAuto) {
  static TextStream stream;
  stream_open_memory(&stream, file.data(), file.size(), StreamMode::kText);
  FitScreen screen = {};
  rows_init(&screen.start, columns, utf8_screen);
  screen.start.rows = used_rows;
  screen.start.column = column;
  screen.page_rows = page_rows;
  screen.cookie_charset = cookies;
  screen.count = count_as_written;
  const CookieRows rows = measure_cookie(&stream, offset, screen);
  stream_close(&stream);
  return {rows.fits, rows.rows};
}

TEST(Fit, CountsTheRowsACookieTakesOnThePage) {
  const std::string wide = "\xE5\xAF\xBF\xE5\x8F\xB8";  // two East Asian wide characters
  struct Row {
    std::string cookie;  // after "**\r\n" at offset 4
    uint16_t columns;
    uint32_t page_rows;
    uint32_t used_rows;
    bool fits;
    uint32_t rows;
    const char* what;
  } rows[] = {
      {"a\r\nb\r\n**\r\nnot this\r\n", 80, 2, 0, true, 2, "two lines on two rows"},
      {"a\r\nb\r\nc\r\n", 80, 2, 0, false, 3, "three lines on two rows"},
      {"a\r\nb\r\n", 80, 3, 1, true, 2, "below a row written before"},
      {"a\r\nb\r\n", 80, 3, 2, false, 2, "two rows written before: one left"},
      {std::string(80, 'x') + "\r\n", 80, 1, 0, true, 1, "a line of the width: one row"},
      {std::string(81, 'x') + "\r\n", 80, 1, 0, false, 2, "one more wraps"},
      {std::string(100, 'x') + "\r\n", 40, 3, 0, true, 3, "a long line in pieces, narrow"},
      {std::string(100, 'x') + "\r\n", 40, 2, 0, false, 3, "the same on two rows"},
      {wide + wide + "\r\n", 8, 1, 0, true, 1, "four wide characters fill 8 columns"},
      {wide + wide + "x\r\n", 8, 1, 0, false, 2, "and one more wraps"},
      {wide + "\r\n", 3, 1, 0, false, 2, "a wide one that does not fit the row starts the next"},
      {"last\r\nline", 80, 2, 0, true, 2, "a last line without a line feed gets one"},
      {"a\nb\n", 80, 2, 0, true, 2, "LF line ends alike"},
      {"a\r\r\nb\r\n", 80, 2, 0, true, 2, "CRs drop as a text-mode read drops them"},
      {"\x1B[1;31mred\x1B[0m\r\n", 3, 1, 0, true, 1, "escape sequences take no column"},
      {"", 80, 1, 0, true, 0, "an empty cookie"},
  };
  for (const Row& row : rows) {
    const Measured m = measure("**\r\n" + row.cookie, 4, row.columns, row.page_rows,
                               row.used_rows);
    EXPECT_EQ(m.fits, row.fits) << row.what;
    EXPECT_EQ(m.rows, row.rows) << row.what;
  }
}

TEST(Fit, TakesTheCookiesCharacterSetAsTheOutputDoes) {
  // "é" in UTF-8 is one column; read as code page 437, its two bytes are two.
  const std::string file = "**\r\n" + std::string(39, 'a') + "\xC3\xA9\r\n";
  EXPECT_TRUE(measure(file, 4, 40, 1, 0, 0, true, CookieCharset::kAuto).fits);
  EXPECT_TRUE(measure(file, 4, 40, 1, 0, 0, true, CookieCharset::kUtf8).fits);
  EXPECT_FALSE(measure(file, 4, 40, 1, 0, 0, false, CookieCharset::kCp437).fits);
}

TEST(Fit, ALongCookieDoesNotFit) {
  std::string file = "**\r\n";
  while (file.size() < kLongestMeasured + 100) file += "x\n";
  EXPECT_FALSE(measure(file, 4, 80, 1000000).fits);
}

TEST(Fit, TheCursorInsideARowCounts) {
  // A cookie of one line after a banner that ends inside the page's last row: it wraps.
  EXPECT_FALSE(measure("**\r\nabc\r\n", 4, 10, 2, 1, 8).fits);
  EXPECT_TRUE(measure("**\r\nab\r\n", 4, 10, 2, 1, 8).fits);
}

}  // namespace
