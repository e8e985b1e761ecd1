/*
 * Checks the text services against literal results, with tables of rows whose `what` text names
 * the failing case. Destinations are filled with a marker first, so that bytes a call left alone
 * can be told from those it wrote.
 */
#include "host/services/text_services.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(TextServices, CopyAppendAndBoundedCopy) {
  char buf[16];
  memset(buf, 'x', sizeof buf);
  EXPECT_EQ(service_copy_text(buf, "C:\\BBS\\"), buf);
  // 7 and 8 characters and the zero fill all 16 bytes of buf: a longer text here would overrun it.
  EXPECT_EQ(service_append_text(buf, "COOKIES\\"), buf);
  EXPECT_STREQ(buf, "C:\\BBS\\COOKIES\\");

  struct Row {
    const char* src;
    uint16_t count;
    // A row with zeros in it gives the string its length, since a plain literal would end at the
    // first zero.
    std::string want;  // the first 8 bytes of the destination afterwards
    const char* what;
  } rows[] = {
      {"jokes", 8, std::string("jokes\0\0\0", 8), "a shorter source is ended and padded"},
      {"longername", 8, "longerna", "a longer source leaves no zero"},
      {"exactly8", 8, "exactly8", "a source of count characters leaves no zero"},
      {"abc", 0, "########", "a count of 0 copies nothing"},
  };
  for (const Row& row : rows) {
    char dst[9];
    memset(dst, '#', sizeof dst);
    EXPECT_EQ(service_copy_text_max(dst, row.src, row.count), dst);
    // Takes 8 bytes by length, because dst may hold no zero to stop at.
    EXPECT_EQ(std::string(dst, 8), row.want) << row.what;
    EXPECT_EQ(dst[8], '#') << row.what << ": nothing past count is written";
  }
}

TEST(TextServices, CompareGivesTheSignOfStrcmp) {
  struct Row {
    const char* a;
    const char* b;
    int16_t want;
    const char* what;
  } rows[] = {
      {"**\n", "**\n", 0, "equal texts"},
      {"**", "**\n", -1, "a prefix sorts first"},
      {"**\n", "**", 1, "a longer text sorts last"},
      {"a", "b", -1, "bytes in order"},
      {"\xE1", "a", 1, "bytes above 0x7F compare unsigned"},
      {"", "", 0, "two empty texts"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(service_compare_text(row.a, row.b), row.want) << row.what;
  }
}

TEST(TextServices, LengthSaturatesAt65535) {
  EXPECT_EQ(service_text_length(""), 0);
  EXPECT_EQ(service_text_length("Keep calm.\n"), 11);
  // The longest length that is still reported exactly.
  const std::string exact(65535, 'a');
  EXPECT_EQ(service_text_length(exact.c_str()), 65535);
  const std::string longer(70000, 'a');
  EXPECT_EQ(service_text_length(longer.c_str()), 65535);  // not 70000 mod 65536
}

}  // namespace
