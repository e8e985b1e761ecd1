#include "formats/cookie_lines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct Walked {
  std::string text;    // the cookie's pieces, joined
  bool separated;      // a separator line ended it
  int64_t position;    // where the stream stands after the walk
};

// Reads the cookie that begins at `offset` of `bytes` in pieces of `capacity` - 1 characters.
Walked walk(const std::string& bytes, int64_t offset, bool line_start, size_t capacity) {
  static TextStream s;
  stream_open_memory(&s, bytes.data(), bytes.size(), StreamMode::kText);
  stream_seek(&s, offset, 0);
  CookieLines lines;
  cookie_lines_begin(&lines, line_start);
  Walked walked;
  char piece[128];
  size_t length = 0;
  while (cookie_lines_read(&lines, &s, piece, capacity, &length)) walked.text.append(piece, length);
  walked.separated = lines.separated;
  walked.position = stream_position(&s);
  EXPECT_FALSE(cookie_lines_read(&lines, &s, piece, capacity, &length)) << "read on past the end";
  stream_close(&s);
  return walked;
}

TEST(CookieLines, UpToTheSeparatorLineOrTheEndOfTheData) {
  const std::string two = "**\r\nRain today.\r\nSun tomorrow.\r\n**\r\nKeep calm.\r\n";
  struct Row {
    std::string bytes;
    int64_t offset;
    bool line_start;
    size_t capacity;
    Walked want;
    const char* proves;
  } rows[] = {
      {two, 4, true, 80, {"Rain today.\nSun tomorrow.\n", true, 36},
       "the first cookie, its separator line read and passed"},
      {two, 36, true, 80, {"Keep calm.\n", false, 48}, "the last cookie ends with the data"},
      {two, 4, true, 4, {"Rain today.\nSun tomorrow.\n", true, 36},
       "pieces of 3 characters still take the separator line whole"},
      {"**\nA\n**\r\r\nB\n", 3, true, 80, {"A\n", true, 10}, "a separator among CRs"},
      {"**\nA\n**x\n **\n***\n**", 3, true, 80, {"A\n**x\n **\n***\n**", false, 19},
       "near separators, and stars the data ends without a line feed, are text"},
      {"**\nabc**\nB\n", 3, true, 4, {"abc**\nB\n", false, 11},
       "a later piece of a line that reads **\\n is no separator line"},
      {"x\r\n**\r\nB\r\n", 1, false, 80, {"\n", true, 7},
       "a walk that begins inside a line: its first piece ends that line"},
      {"**\r\n**\r\nB\r\n", 2, false, 80, {"\n", true, 8},
       "a separator's own line feed, read from inside it, is text; the next one ends"},
      {"**\r\nA\r\n\x1A**\r\nB\r\n", 4, true, 80, {"A\n", false, 7}, "0x1A ends the data"},
      {"**\r\n**\r\nB\r\n", 4, true, 80, {"", true, 8}, "an empty cookie"},
      {std::string("**\r\na\0b\r\n**\r\n", 13), 4, true, 80,
       {std::string("a\0b\n", 4), true, 13}, "a zero byte is text"},
  };
  for (const Row& row : rows) {
    const Walked got = walk(row.bytes, row.offset, row.line_start, row.capacity);
    EXPECT_EQ(got.text, row.want.text) << row.proves;
    EXPECT_EQ(got.separated, row.want.separated) << row.proves;
    EXPECT_EQ(got.position, row.want.position) << row.proves;
  }
}

// A reader that watches another's pieces (the host's file service watches the door's) sees
// each separator line, and a new cookie begin after it.
TEST(CookieLines, TakesThePiecesOfAnotherReader) {
  CookieLines lines;
  cookie_lines_begin(&lines, true);
  struct Step {
    const char* piece;
    bool text;
  } steps[] = {
      {"**\n", false}, {"Rain ", true}, {"**\n", true},  // the end of the line "Rain **"
      {"**\n", false}, {"**\n", false},                   // an empty cookie between two
      {"Keep calm.\n", true},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(cookie_lines_take(&lines, step.piece, strlen(step.piece)), step.text) << step.piece;
  }
}

}  // namespace
