#include "formats/cookie_lines.h"

#include "formats/cookie_format.h"

void cookie_lines_begin(CookieLines* lines, bool line_start) {
  lines->line_start = line_start;
  lines->separated = false;
}

bool cookie_lines_take(CookieLines* lines, const char* piece, size_t length) {
  const bool separator = lines->line_start && is_separator_line(piece, length);
  lines->line_start = length > 0 && piece[length - 1] == '\n';
  if (separator) lines->separated = true;
  return !separator;
}

bool cookie_lines_read(CookieLines* lines, TextStream* s, char* buf, size_t capacity,
                       size_t* delivered) {
  if (lines->separated || !stream_read_line(s, buf, capacity, delivered)) return false;
  return cookie_lines_take(lines, buf, *delivered);
}
