// The plain rule for where cookies begin, line by line through the text-mode reads, for
// checking the scanner against (in its tests and its fuzz target). It delivers every line
// and so is far slower than scan_cookies.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "formats/cookie_format.h"
#include "formats/text_stream.h"

// The position before the read of each line that follows a whole separator line. A UTF-8
// byte order mark at the start of the file is no part of its first line.
inline std::vector<int64_t> reference_cookie_offsets(const std::string& bytes) {
  static TextStream s;
  stream_open_memory(&s, bytes.data(), bytes.size(), StreamMode::kText);
  if (has_byte_order_mark(bytes.data(), bytes.size())) stream_seek(&s, kByteOrderMarkSize, 0);
  std::vector<int64_t> offsets;
  char line[90];
  bool at_line_start = true, pending = false;
  for (;;) {
    const int64_t start = stream_position(&s);
    size_t n = 0;
    if (!stream_read_line(&s, line, sizeof line, &n)) break;
    if (at_line_start && is_separator_line(line, n)) {
      pending = true;
    } else if (pending) {
      offsets.push_back(start);
      pending = false;
    }
    at_line_start = line[n - 1] == '\n';
    if (stream_at_end(&s)) break;
  }
  stream_close(&s);
  return offsets;
}
