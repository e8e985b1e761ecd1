#include "formats/outside_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string shown(const std::string& text) {
  std::string out(text.size() * kEscapedByteMax, '\0');
  size_t written = 0;
  EXPECT_EQ(escape_outside_text(text.data(), text.size(), out.data(), out.size(), &written),
            text.size());
  return out.substr(0, written);
}

TEST(OutsideText, ControlsAndBrokenUtf8AreEscaped) {
  struct Row {
    const char* what;
    std::string text;
    std::string shown;
  } rows[] = {
      {"plain ASCII, backslashes and all", "COOKIES\\*.APH ~%$", "COOKIES\\*.APH ~%$"},
      {"UTF-8 letters and wide characters", "K\xC3\xB6ke \xE4\xB8\xAD", "K\xC3\xB6ke \xE4\xB8\xAD"},
      {"a terminal title, a clear, a colour",
       "A\033]0;OWNED\a\033[2J\033[1;31mB.APH",
       "A\\x1b]0;OWNED\\x07\\x1b[2J\\x1b[1;31mB.APH"},
      {"line feeds that would forge a line", "x\nFake line: 999 Cookies were indexed\r",
       "x\\x0aFake line: 999 Cookies were indexed\\x0d"},
      {"a zero byte, a tab, DEL", std::string("a\0b\tc\x7F", 6), "a\\x00b\\x09c\\x7f"},
      {"the 8-bit CSI in UTF-8, and the last C1 control", "\xC2\x9B" "2J \xC2\x9F",
       "\\xc2\\x9b2J \\xc2\\x9f"},
      {"the first character after the C1 controls", "\xC2\xA0", "\xC2\xA0"},
      {"the 8-bit CSI as a byte of its own", "\x9B" "2J", "\\x9b2J"},
      {"code page 437 and Latin-1 bytes", "caf\xE1\x82", "caf\\xe1\\x82"},
      {"a sequence cut off by the end", "ok\xE4\xB8", "ok\\xe4\\xb8"},
      {"an overlong form and a surrogate", "\xC0\xAF \xED\xA0\x80",
       "\\xc0\\xaf \\xed\\xa0\\x80"},
  };
  for (const Row& row : rows) EXPECT_EQ(shown(row.text), row.shown) << row.what;
}

// Room for part of the text: a character or an escape goes whole or waits for the next call.
TEST(OutsideText, LittleRoomCutsNothingInTwo) {
  const std::string text = "\xE4\xB8\xAD\x1b" "a";
  for (size_t capacity : {0, 2, 3, 4, 6, 7, 8}) {
    std::string out(capacity, '\0');
    size_t written = 0;
    const size_t covered = escape_outside_text(text.data(), text.size(), out.data(), capacity,
                                               &written);
    const size_t expect_covered = capacity < 3 ? 0 : capacity < 7 ? 3 : capacity < 8 ? 4 : 5;
    EXPECT_EQ(covered, expect_covered) << capacity;
    EXPECT_EQ(out.substr(0, written), shown(text.substr(0, covered))) << capacity;
  }
  char cut[12];
  EXPECT_STREQ(escape_outside_string("abc\x1b" "defgh", cut, sizeof cut), "abc\\x1bd...");
  EXPECT_STREQ(escape_outside_string("abc\x1b", cut, sizeof cut), "abc\\x1b");
}

}  // namespace
