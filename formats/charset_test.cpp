#include "formats/charset.h"

#include <gtest/gtest.h>

#include <string>

TEST(Cp437, Utf8Forms) {
  struct Case {
    unsigned char byte;
    const char* utf8;
  } cases[] = {
      {0x41, "A"},
      {0x1B, "\x1B"},               // control bytes pass through
      {0xE1, "\xC3\x9F"},           // drawn as a sharp s / beta
      {0x82, "\xC3\xA9"},           // e acute
      {0xC4, "\xE2\x94\x80"},       // box drawing
      {0xFF, "\xC2\xA0"},           // no-break space
  };
  for (const Case& c : cases) {
    size_t n = 0;
    const char* form = cp437_to_utf8(c.byte, &n);
    EXPECT_EQ(std::string(form, n), c.utf8) << static_cast<int>(c.byte);
  }
}
