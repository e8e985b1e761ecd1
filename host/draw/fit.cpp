#include "host/draw/fit.h"

#include <cstring>

#include "formats/cookie_format.h"

namespace {

// The cookie's text as the door hands it to the host, whole.
char text[kLongestMeasured + kDoorPieceCapacity + 1];

bool is_cut_off_separator(const char* piece, size_t length) {
  return length == 2 && piece[0] == '*' && piece[1] == '*';
}

// Whether the page takes what `rows` counted past its start: every character, and the
// cursor, within `page_rows` rows, the line feed that ends the last row allowed.
bool within_page(const RowCounter& rows, uint32_t page_rows) {
  return rows.rows < page_rows || (rows.rows == page_rows && rows.column == 0);
}

}  // namespace

CookieRows measure_cookie(TextStream* cookie, int64_t offset, const FitScreen& screen) {
  CookieRows result = {false, UINT32_MAX, UINT16_MAX};
  if (!stream_seek(cookie, offset, 0)) return result;
  size_t length = 0;
  bool at_line_start = true;
  bool line_open = false;
  bool cut = false;
  for (;;) {
    if (length >= kLongestMeasured) {
      cut = true;
      break;
    }
    char* piece = text + length;
    size_t delivered = 0;
    if (!stream_read_line(cookie, piece, kDoorPieceCapacity, &delivered)) {
      if (line_open) text[length++] = '\n';
      break;
    }
    const bool ends_line = delivered + 1 < kDoorPieceCapacity || piece[delivered - 1] == '\n';
    if (at_line_start && (is_separator_line(piece, delivered) ||
                          is_cut_off_separator(piece, delivered))) {
      break;
    }
    // A zero byte hides the rest of its piece from the door's print.
    const size_t shown = strnlen(piece, delivered);
    if (shown > 0) line_open = piece[shown - 1] != '\n';
    length += shown;
    at_line_start = ends_line;
  }
  if (cut) return result;

  bool utf8 = screen.cookie_charset == CookieCharset::kUtf8;
  if (screen.cookie_charset == CookieCharset::kAuto) {
    Utf8Check check;
    utf8_check_init(&check);
    utf8_check_add(&check, reinterpret_cast<const unsigned char*>(text), length);
    utf8 = utf8_check_is_utf8(&check, false);
  }
  RowCounter rows = screen.start;
  rows.rows = 0;
  screen.count(screen.context, &rows, text, length, utf8);
  // The rows the page holds before the cookie count against it too.
  const uint32_t before = screen.start.rows;
  RowCounter on_page = rows;
  on_page.rows = before + rows.rows;
  result.fits = within_page(on_page, screen.page_rows);
  result.rows = rows.rows;
  result.column = rows.column;
  return result;
}

bool shorter_than(const CookieRows& a, const CookieRows& b) {
  return a.rows < b.rows || (a.rows == b.rows && a.column < b.column);
}

void count_as_written(void*, RowCounter* rows, const char* bytes, size_t length, bool) {
  rows_add(rows, bytes, length);
}
