// Random cookie files for the tests that hold the door's record check to the indexer's
// records: separator lines of 0 to 8 CRs (some of them before or between the stars), lines
// near them ("***", "x**", " **"), lines of up to 300 characters that every reader delivers
// in pieces (some ending in "**"), empty lines, line feeds without a CR, lone CRs, a byte
// order mark at the start, a 0x1A inside the data or after it, and a last line without its
// line end. And what the door shows of the cookie at an offset of such a file.
#pragma once

#include <cstring>
#include <random>
#include <string>

#include "formats/cookie_format.h"
#include "formats/text_stream.h"

// A separator line of `crs` CRs, most of them after the stars.
inline std::string random_separator_line(std::mt19937* rng, int crs) {
  std::string line = "**";
  for (int i = 0; i < crs; ++i) {
    const size_t at = (*rng)() % 4 == 0 ? (*rng)() % 3 : line.size();
    line.insert(at, 1, '\r');
  }
  return line + "\n";
}

// A line of `length` letters, "**" at its end when `stars`, and CR LF.
inline std::string random_long_line(int length, bool stars) {
  std::string line;
  for (int i = 0; i < length; ++i) line += static_cast<char>('a' + i % 26);
  if (stars) line.replace(line.size() - 2, 2, "**");
  return line + "\r\n";
}

// A cookie file of `lines` lines drawn from `rng`.
inline std::string random_cookie_file(std::mt19937* rng, int lines) {
  // Lengths at the edges of the door's pieces (79 characters) and the indexer's (89).
  static const int kLengths[] = {78, 79, 80, 81, 88, 89, 90, 91, 158, 160, 178, 180, 300};
  static const char* const kNearSeparators[] = {"***\r\n", "x**\r\n", " **\r\n", "* *\r\n",
                                                "**x\r\n", "*\r\n"};
  std::string file;
  if ((*rng)() % 8 == 0) file += kByteOrderMark;
  for (int i = 0; i < lines; ++i) {
    switch ((*rng)() % 10) {
      case 0:
      case 1:
      case 2:
        file += random_separator_line(rng, static_cast<int>((*rng)() % 9));
        break;
      case 3:
        file += kNearSeparators[(*rng)() % (sizeof kNearSeparators / sizeof *kNearSeparators)];
        break;
      case 4:
        file += random_long_line(kLengths[(*rng)() % (sizeof kLengths / sizeof *kLengths)],
                                 (*rng)() % 2 == 0);
        break;
      case 5:
        file += "\r\n";
        break;
      case 6:
        file += "line feed alone\n";
        break;
      case 7:
        file += "a lone\rCR\r\n";
        break;
      default:
        file += "Cookie " + std::to_string(i) + "\r\n";
        break;
    }
  }
  if (!file.empty() && (*rng)() % 12 == 0) {
    file.insert((*rng)() % file.size(), 1, static_cast<char>(kEndOfData));
  }
  if ((*rng)() % 6 == 0) {
    while (!file.empty() && (file.back() == '\n' || file.back() == '\r')) file.pop_back();
  }
  if ((*rng)() % 6 == 0) file += static_cast<char>(kEndOfData);
  return file;
}

// What the door shows of the cookie at `offset` of `cookies`: the text-mode reads from there,
// in pieces of at most 79 characters, each up to a zero byte in it, up to a piece at the
// start of a line that reads "**" with or without its line feed; a last line that the data
// ends without a line feed gets one. Nothing for a negative offset.
inline std::string cookie_shown_at(const std::string& cookies, int64_t offset) {
  if (offset < 0) return "";
  static TextStream s;
  stream_open_memory(&s, cookies.data(), cookies.size(), StreamMode::kText);
  stream_seek(&s, offset, 0);
  std::string shown;
  char piece[80];
  size_t n = 0;
  bool separated = false;
  for (bool line_start = true; stream_read_line(&s, piece, sizeof piece, &n);) {
    const std::string text(piece, strnlen(piece, n));
    separated = line_start && (text == "**\n" || text == "**");
    if (separated) break;
    shown += text;
    line_start = piece[n - 1] == '\n' || n < sizeof piece - 1;
  }
  stream_close(&s);
  if (!separated && !shown.empty() && shown.back() != '\n') shown += '\n';
  return shown;
}
