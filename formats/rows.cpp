#include "formats/rows.h"

#include <locale.h>
#include <wchar.h>

namespace {

constexpr unsigned char kEsc = 0x1B;
constexpr uint16_t kTabStop = 8;

struct CodeRange {
  uint32_t first;
  uint32_t last;
};

// Ranges where every character takes one column by the C library's tables (the host's tests
// compare them): Latin letters and their marks of spacing, general punctuation, currency
// signs, arrows, box drawing, blocks and shapes.
constexpr CodeRange kOneColumn[] = {
    {0x00A0, 0x02FF}, {0x2010, 0x2027}, {0x2030, 0x205E}, {0x20A0, 0x20C0},
    {0x2190, 0x21FF}, {0x2500, 0x25FC},
};

// The C library's width tables, under a locale of their own.
struct WidthLocale {
  bool opened;
  locale_t locale;
};

WidthLocale width_locale = {false, static_cast<locale_t>(0)};

void take_columns(RowCounter* counter, int width) {
  if (width <= 0) return;
  const uint32_t columns = counter->columns;
  if (counter->column > 0 && counter->column + static_cast<uint32_t>(width) > columns) {
    ++counter->rows;
    counter->column = 0;
  }
  const uint32_t column = counter->column + static_cast<uint32_t>(width);
  counter->column = static_cast<uint16_t>(column < columns ? column : columns);
}

// The continuation bytes a UTF-8 lead byte announces, and the bits of its character it holds.
uint8_t utf8_needed(unsigned char c, uint32_t* bits) {
  if (c >= 0xF0) {
    *bits = c & 0x07u;
    return 3;
  }
  if (c >= 0xE0) {
    *bits = c & 0x0Fu;
    return 2;
  }
  *bits = c & 0x1Fu;
  return 1;
}

// UTF-8 bytes above 0x7F: the columns go with the last byte of the character.
void add_utf8_byte(RowCounter* counter, unsigned char c) {
  if (c < 0xC0) {
    if (counter->needed == 0) return;
    counter->code_point = counter->code_point << 6 | (c & 0x3Fu);
    if (--counter->needed == 0) take_columns(counter, character_columns(counter->code_point));
    return;
  }
  // A character broken off shows as one replacement character.
  if (counter->needed > 0) take_columns(counter, 1);
  counter->needed = utf8_needed(c, &counter->code_point);
}

void add_byte(RowCounter* counter, unsigned char c) {
  if (counter->utf8 && c >= 0x80) {
    add_utf8_byte(counter, c);
    return;
  }
  if (counter->needed > 0) {
    counter->needed = 0;
    take_columns(counter, 1);
  }
  if (escape_step(&counter->escape, c)) return;
  switch (c) {
    case '\n':
      ++counter->rows;
      counter->column = 0;
      return;
    case '\r':
      counter->column = 0;
      return;
    case '\b':
      if (counter->column > 0) --counter->column;
      return;
    case '\t': {
      const uint32_t next = (counter->column / kTabStop + 1u) * kTabStop;
      // A tab rests on the last column at the most, and a character then still fits there.
      const uint32_t last = counter->columns - 1u;
      counter->column = static_cast<uint16_t>(next < last ? next : last);
      return;
    }
    default:
      break;
  }
  if (c < 0x20 || c == 0x7F) return;
  take_columns(counter, 1);
}

}  // namespace

int character_columns(uint32_t code_point) {
  if (code_point < 0x7F) return code_point >= 0x20 ? 1 : 0;
  // The characters of most cookies take one column by the C library's tables as well:
  // they are answered without loading them.
  for (const CodeRange& range : kOneColumn) {
    if (code_point >= range.first && code_point <= range.last) return 1;
  }
  const int width = library_columns(code_point);
  // Without the C library's UTF-8 tables every character counts one column.
  if (width == -1 && width_locale.locale == static_cast<locale_t>(0)) return 1;
  return width < 0 ? 0 : width;
}

int library_columns(uint32_t code_point) {
  if (!width_locale.opened) {
    width_locale.opened = true;
    width_locale.locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  }
  if (width_locale.locale == static_cast<locale_t>(0)) return -1;
  const locale_t before = uselocale(width_locale.locale);
  const int width = wcwidth(static_cast<wchar_t>(code_point));
  uselocale(before);
  return width;
}

bool escape_step(EscapeState* state, unsigned char c) {
  if (c < 0x20 && c != kEsc) return false;
  switch (*state) {
    case EscapeState::kText:
      if (c != kEsc) return false;
      *state = EscapeState::kAfterEsc;
      return true;
    case EscapeState::kAfterEsc:
      *state = c == '[' ? EscapeState::kInCsi : EscapeState::kText;
      if (c == kEsc) *state = EscapeState::kAfterEsc;
      return true;
    case EscapeState::kInCsi:
      if (c == kEsc) {
        *state = EscapeState::kAfterEsc;
      } else if (c >= 0x40 && c <= 0x7E) {
        *state = EscapeState::kText;
      }
      return true;
  }
  return false;
}

void rows_init(RowCounter* counter, uint16_t columns, bool utf8) {
  rows_set_columns(counter, columns);
  counter->column = 0;
  counter->rows = 0;
  counter->escape = EscapeState::kText;
  counter->utf8 = utf8;
  counter->needed = 0;
  counter->code_point = 0;
}

void rows_set_columns(RowCounter* counter, uint16_t columns) {
  counter->columns = columns > 0 ? columns : 1;
}

void rows_restart(RowCounter* counter) {
  counter->rows = 0;
  counter->column = 0;
}

void rows_add(RowCounter* counter, const char* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i) add_byte(counter, static_cast<unsigned char>(bytes[i]));
}

bool rows_fit(const RowCounter* counter, const char* bytes, size_t length, uint32_t page_rows) {
  RowCounter trial = *counter;
  return rows_take(&trial, bytes, length, page_rows);
}

uint64_t rows_take_columns(RowCounter* counter, uint64_t count, uint32_t page_rows) {
  if (counter->rows >= page_rows) return 0;
  const uint64_t columns = counter->columns;
  const uint64_t column = counter->column;
  // The characters that fit on the cursor's row, then whole rows of them: past a full row,
  // each character starts the next one, and that row must stand within the page.
  const uint64_t on_row = count < columns - column ? count : columns - column;
  const uint64_t rows_left = page_rows - 1u - counter->rows;
  uint64_t wraps = (count - on_row + columns - 1) / columns;
  if (wraps > rows_left) {
    count = on_row + rows_left * columns;
    wraps = rows_left;
  }
  if (count > on_row) {
    counter->rows += static_cast<uint32_t>(wraps);
    counter->column = static_cast<uint16_t>(count - on_row - (wraps - 1) * columns);
  } else {
    counter->column = static_cast<uint16_t>(column + count);
  }
  return count;
}

bool rows_take(RowCounter* counter, const char* bytes, size_t length, uint32_t page_rows) {
  RowCounter trial = *counter;
  for (size_t i = 0; i < length; ++i) {
    if (trial.rows >= page_rows) return false;
    add_byte(&trial, static_cast<unsigned char>(bytes[i]));
    if (trial.rows >= page_rows && trial.column != 0) return false;
  }
  *counter = trial;
  return true;
}
