#include "formats/cookie_format.h"

#include <gtest/gtest.h>

TEST(CookieOffset, LittleEndianByteByByte) {
  struct Case {
    CookieOffset value;
    unsigned char bytes[4];
  } cases[] = {
      {4, {0x04, 0x00, 0x00, 0x00}},
      {36, {0x24, 0x00, 0x00, 0x00}},
      {0x12345678, {0x78, 0x56, 0x34, 0x12}},  // byte order
      {INT32_MAX, {0xFF, 0xFF, 0xFF, 0x7F}},   // the largest offset a record holds
      {-1, {0xFF, 0xFF, 0xFF, 0xFF}},          // a corrupt record decodes as negative
  };
  for (const Case& c : cases) {
    unsigned char got[4];
    encode_cookie_offset(c.value, got);
    EXPECT_EQ(0, memcmp(got, c.bytes, 4)) << c.value;
    EXPECT_EQ(decode_cookie_offset(c.bytes), c.value);
  }
}
