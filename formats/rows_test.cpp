/*
 * Feeds byte strings to the row counter and the escape tracker and compares what they report with
 * values written beside each string. The tables carry a `what` text that names the failing case,
 * so a new case is usually one more table row. Other tests set two routes against each other:
 * built-in widths against the C library's tables, and characters counted by number against the
 * same characters taken singly. Counters and escape states are local to a test, so no test depends
 * on another having run.
 */
#include "formats/rows.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The two counter fields the table below compares. A column equal to the width stands for a full
// row whose wrap is still pending.
struct Count {
  uint32_t rows;
  uint16_t column;
};

// Counts the whole text in one rows_add call on a fresh counter, so a result depends on nothing
// but the arguments.
Count count(const std::string& text, uint16_t columns, bool utf8) {
  RowCounter counter;
  rows_init(&counter, columns, utf8);
  rows_add(&counter, text.data(), text.size());
  return {counter.rows, counter.column};
}

// Rows are counted when finished, not when begun: at width 80, 80 characters give rows 0 and
// column 80, and only the 81st gives rows 1 and column 1. The 154 characters fill one row, leave
// 74 on the next, and the line feed finishes that one, hence 2.
TEST(Rows, CountsTheRowsTheScreenShows) {
  const std::string a79(79, 'a');
  const std::string a80(80, 'a');
  struct Row {
    std::string text;
    uint16_t columns;
    // Decides whether bytes or characters are the unit: the bytes E2 95 94 are one column when
    // true, three when false.
    bool utf8;
    uint32_t rows;  // rows finished
    // May equal `columns`. After 78 characters at width 80 both tabs stop at column 79, and the x
    // written there brings the column to 80.
    uint16_t column;
    const char* what;
  } rows[] = {
      {"", 80, false, 0, 0, "nothing written"},
      {"Rain today.\n", 80, false, 1, 0, "a short line"},
      {"\n\n\n", 80, false, 3, 0, "empty lines take a row each"},
      {a79 + "\n", 80, false, 1, 0, "79 characters"},
      {a80, 80, false, 0, 80, "80 characters fill the row; the cursor waits in it"},
      {a80 + "\n", 80, false, 1, 0, "80 characters and the line feed: one row"},
      {a80 + "b", 80, false, 1, 1, "the 81st character starts the second row"},
      {a79 + std::string(75, 'b') + "\n", 80, false, 2, 0, "154 in two pieces: two rows"},
      {std::string(240, 'c') + "\n", 80, false, 3, 0, "three full rows"},
      {std::string(241, 'c') + "\n", 80, false, 4, 0, "one more wraps to a fourth"},
      {"\tx", 80, false, 0, 9, "a tab goes to column 8"},
      {"abc\tx", 80, false, 0, 9, "from inside the first stop too"},
      {"12345678\tx", 80, false, 0, 17, "from a stop to the next"},
      {std::string(78, 'a') + "\t\tx", 80, false, 0, 80, "tabs stop at the last column"},
      {"ab\bc", 80, false, 0, 2, "a backspace goes one back"},
      {"\b", 80, false, 0, 0, "not before the row's start"},
      {"abc\rde", 80, false, 0, 2, "CR returns to the row's start"},
      {"\x1B[1;31mred\x1B[0m", 80, false, 0, 3, "colour sequences take no column"},
      {"\x1B[2J\x1B[10;20H", 80, false, 0, 0, "cursor sequences neither"},
      {"\x1B" "7x\x1B" "8", 80, false, 0, 1, "ESC and one byte is a sequence"},
      {"\x1B[1\n;2mx", 80, false, 1, 1, "a line feed inside a sequence still ends the row"},
      {"\x1B[" + std::string(100, '1') + "m", 80, false, 0, 0, "however long the parameters"},
      {"\x07\x01\x7F", 80, false, 0, 0, "other control bytes take no column"},
      {"Caf\x82 \xC9\xCD\xBB", 80, false, 0, 8, "code page 437: one column a byte"},
      {"Caf\xC3\xA9 \xE2\x95\x94", 80, true, 0, 6, "UTF-8: one column a character"},
      {"\xE2\x95\x94\xE2\x95\x94", 1, true, 1, 1, "UTF-8 on a screen of one column"},
      {"\xC9\xC9", 1, false, 1, 1, "code page 437 on a screen of one column"},
      {"abc\n", 1, false, 3, 0, "three characters: three rows of one"},
      {"a\tb", 1, false, 0, 1, "a tab at width 1 stays on the row"},
      {"\x1B[0mab", 1, false, 1, 1, "no column for the sequence at width 1 either"},
  };
  for (const Row& row : rows) {
    const Count got = count(row.text, row.columns, row.utf8);
    EXPECT_EQ(got.rows, row.rows) << row.what;
    EXPECT_EQ(got.column, row.column) << row.what;
  }
}

// The sequence takes no column, so 101 columns remain: 80 on the first row and 21 on the second,
// which the line feed finishes. That makes 2 rows wherever the cut falls.
TEST(Rows, PiecesCountAsTheirWhole) {
  // The door writes a long line in pieces and a sequence may be cut between them.
  const std::string text = "\x1B[1;3" "1m" + std::string(100, 'a') + "\xE2\x95" "\x94\n";
  // The first and last cuts leave one piece empty, so adding zero bytes is covered too. Those
  // between include cuts inside the colour sequence and inside the three-byte character.
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    RowCounter counter;
    rows_init(&counter, 80, true);
    rows_add(&counter, text.data(), cut);
    rows_add(&counter, text.data() + cut, text.size() - cut);
    EXPECT_EQ(counter.rows, 2u) << cut;
  }
}

TEST(Rows, FitWithinAPage) {
  RowCounter counter;
  rows_init(&counter, 10, false);
  rows_add(&counter, "1\n2\n", 4);  // two of three rows taken
  // Every case starts from this state, rows 2 and column 0, because rows_fit may not change the
  // counter. The loop checks that after each call.
  const RowCounter before = counter;
  struct Row {
    std::string text;
    bool fits;
    const char* what;
  } rows[] = {
      {"3\n", true, "a line feed may end the last row"},
      {"3", true, "a character on the last row"},
      {"3\n4", false, "a character below it"},
      {"3\n\r", false, "nor anything else once the cursor has left the page"},
      {std::string(10, 'x'), true, "the last row filled"},
      {std::string(11, 'x'), false, "a wrap off the page"},
      {std::string(10, 'x') + "\n", true, "the last row filled, then its line feed"},
      {"\x1B[0m3\n", true, "a sequence takes no room"},
  };
  for (const Row& row : rows) {
    // On a page of 3 rows only the third is left: ten characters fill it with the wrap pending,
    // while an eleventh would stand on a fourth row.
    EXPECT_EQ(rows_fit(&counter, row.text.data(), row.text.size(), 3), row.fits) << row.what;
    EXPECT_EQ(counter.rows, before.rows) << row.what;
    EXPECT_EQ(counter.column, before.column) << row.what;
  }
}

TEST(Escape, TellsSequencesFromText) {
  struct Row {
    std::string bytes;
    // One mark for each byte of `bytes`, so both strings must have the same length.
    std::string in_sequence;  // 's' for a byte of a sequence, '.' for text and controls
    const char* what;
  } rows[] = {
      {"a\x1B[1;31mb", ".sssssss.", "ESC [ parameters final byte"},
      {"\x1B" "cd", "ss.", "ESC and one byte"},
      {"\x1B\x1B[m", "ssss", "ESC after ESC starts afresh"},
      {"\x1B[1\r2m", "sss.ss", "CR inside a sequence is acted on, the sequence goes on"},
      {"\x1B[1\x1B[2mx", "sssssss.", "ESC inside a sequence starts another"},
  };
  for (const Row& row : rows) {
    EscapeState state = EscapeState::kText;
    std::string got;
    // The state is carried from byte to byte. A CR inside a sequence gives '.' but does not end
    // it, which is why the "2m" after it still gives "ss".
    for (char c : row.bytes) got += escape_step(&state, static_cast<unsigned char>(c)) ? 's' : '.';
    EXPECT_EQ(got, row.in_sequence) << row.what;
  }
}

}  // namespace

namespace {

// The width is 20 here. Twelve wide characters put ten on the first row and two on the next,
// column 4. After 19 letters one column is left, too few for a wide character, so it moves on
// whole and ends at column 2.
TEST(Rows, Utf8CharactersTakeTheirWidth) {
  const std::string wide = "\xE4\xB8\xAD";  // a CJK character, two columns
  auto times = [](const std::string& text, int n) {
    std::string all;
    for (int i = 0; i < n; ++i) all += text;
    return all;
  };
  struct Row {
    std::string text;
    uint32_t rows;
    uint16_t column;
    const char* what;
  } rows[] = {
      {times(wide, 10), 0, 20, "ten wide characters fill 20 columns"},
      {times(wide, 12), 1, 4, "twelve take two rows"},
      {std::string(19, 'a') + wide, 1, 2, "one that does not fit wraps whole"},
      {"e\xCC\x81", 0, 1, "a combining mark takes no column"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 0, 4, "one, one and an emoji's two"},
  };
  for (const Row& row : rows) {
    RowCounter counter;
    rows_init(&counter, 20, true);
    // In two pieces, cut inside a character.
    const size_t cut = row.text.size() / 2;
    // The last case has nine bytes, so the cut after four splits the three-byte euro sign, and the
    // second call must finish a character the first began.
    rows_add(&counter, row.text.data(), cut);
    rows_add(&counter, row.text.data() + cut, row.text.size() - cut);
    EXPECT_EQ(counter.rows, row.rows) << row.what;
    EXPECT_EQ(counter.column, row.column) << row.what;
  }
}

}  // namespace

namespace {

TEST(Rows, OneColumnRangesAgreeWithTheLibrary) {
  // Without the tables there is nothing to compare with, so the test is skipped rather than
  // failed.
  if (library_columns(0x4E2D) == -1) GTEST_SKIP() << "no C.UTF-8 tables in the C library";
  // Every character the host answers without the tables, asked of them.
  for (uint32_t c = 0x80; c < 0x10000; ++c) {
    // Only answers of one column are compared; characters given 0 or 2 are passed over.
    if (character_columns(c) != 1) continue;
    EXPECT_EQ(library_columns(c), 1) << std::hex << c;
  }
}

}  // namespace

namespace {

// Characters counted by their number stop where counting them one by one would, and leave
// the counter as it would: widths, cursors on a row and at its end, pages full and not.
TEST(Rows, ColumnsByTheirNumberAsOneByOne) {
  for (uint16_t columns : {uint16_t{1}, uint16_t{3}, uint16_t{80}}) {
    // The last value is a full row with its wrap pending, where the next character must first move
    // to a new row.
    for (uint16_t column : {uint16_t{0}, uint16_t{1}, columns}) {
      // The page has 4 rows, so with 4 finished the cursor is already past it and no character may
      // be counted.
      for (uint32_t finished : {0u, 2u, 4u}) {
        // At width 80 an empty page holds 320 characters: 240 are all counted, 1000 stop at 320.
        for (uint64_t count : {0u, 1u, 2u, 7u, 240u, 1000u}) {
          SCOPED_TRACE(testing::Message() << columns << " wide, at " << column << " of row "
                                          << finished << ", " << count << " characters");
          RowCounter by_number;
          rows_init(&by_number, columns, false);
          by_number.column = column;
          by_number.rows = finished;
          RowCounter one_by_one = by_number;
          // For example, at width 3, column 1 and 2 rows finished, two characters fit on the third
          // row and three on the fourth, so 5 of 7 are counted, ending at rows 3, column 3.
          const uint64_t counted = rows_take_columns(&by_number, count, 4);
          // A refused rows_take leaves its counter alone, so the state compared below is the one
          // after the last character that fitted.
          uint64_t taken = 0;
          while (taken < count && rows_take(&one_by_one, "a", 1, 4)) ++taken;
          EXPECT_EQ(counted, taken);
          EXPECT_EQ(by_number.rows, one_by_one.rows);
          EXPECT_EQ(by_number.column, one_by_one.column);
        }
      }
    }
  }
}

}  // namespace
