// Rows on the caller's screen: how many rows the output takes, and where an ANSI escape
// sequence begins and ends.
//
// The screen is `columns` wide and wraps as VT100-style terminals do: a character written
// in the last column leaves the cursor there, and only the next character starts a new row,
// so a line of exactly the width takes one row. A tab moves to the next multiple of 8 (at
// most to the last column, where a character still fits), a backspace one column back, CR
// to the row's start, LF to the start of the next row. An escape sequence (ESC [ parameters
// final byte, or ESC and one byte) and every other control byte take no column. Any other
// byte takes one column, except that in UTF-8 the columns belong to characters: one for
// most, two for an East Asian wide one, none for a combining mark, by the C library's
// Unicode width tables under C.UTF-8 (never by the locale doorhost runs in). A wide
// character that does not fit on the row's last column starts the next row.
#pragma once

#include <cstddef>
#include <cstdint>

// The width when neither the command line nor the terminal tells one.
inline constexpr uint16_t kDefaultColumns = 80;

// Where a byte stands with regard to escape sequences.
enum class EscapeState : uint8_t {
  kText,      // outside a sequence
  kAfterEsc,  // ESC was the last byte
  kInCsi,     // inside ESC [ ..., before its final byte
};

// Moves `*state` past byte `c`. Returns true when `c` belongs to an escape sequence (ESC
// itself included); false for text and control bytes. A control byte inside a sequence is
// acted on by terminals as ever: it returns false, and the sequence goes on after it.
bool escape_step(EscapeState* state, unsigned char c);

struct RowCounter {
  uint16_t columns;    // the screen's width, at least 1
  uint16_t column;     // characters on the cursor's row; columns: full, the next one wraps
  uint32_t rows;       // rows finished since the count began: line feeds and wraps
  EscapeState escape;  // where the last byte left an escape sequence
  bool utf8;           // the bytes are UTF-8
  uint8_t needed;      // UTF-8: continuation bytes the character under way still needs
  uint32_t code_point;  // UTF-8: the character under way, as far as it came
};

// Columns the character `code_point` takes on a terminal: 0 to 2. The common ranges of
// one column are answered without the C library's tables.
int character_columns(uint32_t code_point);

// Columns by the C library's tables under C.UTF-8 alone, or -1 when they cannot be loaded.
int library_columns(uint32_t code_point);

// Starts counting on a screen `columns` wide (0 counts as 1), the cursor at a row's start.
void rows_init(RowCounter* counter, uint16_t columns, bool utf8);

// The screen is `columns` wide from now on (0 counts as 1); what was counted stays.
void rows_set_columns(RowCounter* counter, uint16_t columns);

// Starts the count of finished rows anew, the cursor at the start of the first.
void rows_restart(RowCounter* counter);

// Counts `length` bytes written.
void rows_add(RowCounter* counter, const char* bytes, size_t length);

// True when writing `length` bytes keeps every character, and the cursor, within the first
// `page_rows` rows of the count; a line feed that ends row `page_rows` is allowed, since it
// only takes the cursor to the start of the next row. The counter is left as it was.
bool rows_fit(const RowCounter* counter, const char* bytes, size_t length, uint32_t page_rows);

// As rows_fit, but when the bytes fit they are counted as rows_add counts them; when they do
// not, the counter is left as it was.
bool rows_take(RowCounter* counter, const char* bytes, size_t length, uint32_t page_rows);

// Counts up to `count` characters of one column each in a row of them (printable ASCII, no
// line feed), as rows_take would count them one by one, up to the first that would stand
// past the first `page_rows` rows. Counted by their number, not byte by byte. Returns how
// many were counted.
uint64_t rows_take_columns(RowCounter* counter, uint64_t count, uint32_t page_rows);
