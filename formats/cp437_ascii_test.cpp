#include "formats/cp437_ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string ascii_of(unsigned char c) {
  size_t length = 0;
  const char* form = cp437_to_ascii(c, &length);
  return std::string(form, length);
}

// A caller on a 7-bit line must never get a byte above 0x7F, nor lose a character.
TEST(Cp437Ascii, EveryHighByteHasAPrintableStandIn) {
  for (int c = 0x80; c <= 0xFF; ++c) {
    const std::string form = ascii_of(static_cast<unsigned char>(c));
    EXPECT_GE(form.size(), 1u) << std::hex << c;
    EXPECT_LE(form.size(), kCp437AsciiMax) << std::hex << c;
    for (char ch : form) {
      EXPECT_GE(ch, ' ') << std::hex << c;
      EXPECT_LE(ch, '~') << std::hex << c;
    }
  }
}

TEST(Cp437Ascii, StandInsByKind) {
  struct Row {
    unsigned char c;
    const char* want;
    const char* what;
  } rows[] = {
      {'A', "A", "ASCII stands for itself"},
      {'\n', "\n", "so do control bytes"},
      {0x82, "e", "e-acute loses its accent"},
      {0x9A, "U", "capital U-umlaut keeps its case"},
      {0x91, "ae", "the ligature is spelt out"},
      {0xE1, "ss", "the sharp s is spelt out"},
      {0xC4, "-", "single horizontal line"},
      {0xCD, "-", "double horizontal line"},
      {0xB3, "|", "single vertical line"},
      {0xBA, "|", "double vertical line"},
      {0xDA, "+", "a corner"},
      {0xCE, "+", "a double crossing"},
      {0xB1, "#", "a shade"},
      {0xDB, "#", "the full block"},
      {0xAB, "1/2", "a fraction is written out"},
      {0xF3, "<=", "a comparison is written out"},
      {0xEC, "?", "infinity has no stand-in"},
      {0xFF, " ", "the no-break space is a space"},
  };
  for (const Row& row : rows) EXPECT_EQ(ascii_of(row.c), row.want) << row.what;
}

}  // namespace
