// The drop-file reader (DOOR.SYS, DOOR32.SYS, BBSDEV.DRP and DORINFO1.DEF) against the
// leniency it promises: the same lines with LF or CR LF ends, or with blanks and tabs around every
// value, read the same, to the message of a refusal. A refusal's message is one line of
// printable ASCII, so no byte of the caller's details can be in it; what is read lies within
// the ranges the host relies on. And against its strictness: a file taken is taken for what
// its lines say and no more, so that every line the host reads is refused, by its number,
// with a letter before or after its value, and BBSDEV.DRP's logoff time is an RFC 3339 time
// as a reference of its own reads it, to the second.
//
// Input: the drop file's text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/board/dropfile.h"

namespace {

constexpr time_t kNow = 1798223400;  // 2026-12-25T18:30:00Z

struct Result {
  bool ok;
  DropFile drop;
  std::string message;
};

// Read as the file at `path` would be: DORINFO1.DEF by its name, the others by their text.
Result parse(const std::string& text, const char* path) {
  Result r;
  char message[256] = "";
  r.ok = parse_named_drop_file_at(path, text.data(), text.size(), kNow, &r.drop, message,
                                  sizeof message);
  r.message = message;
  return r;
}

// The lines as the reader sees them: after a byte order mark, up to a Ctrl-Z, each without
// its LF and one CR before it.
std::vector<std::string> lines_of(std::string text) {
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  const size_t dos_end = text.find('\x1A');
  if (dos_end != std::string::npos) text.erase(dos_end);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines, const char* before, const char* after,
                   const char* end) {
  std::string text = "\xEF\xBB\xBF";
  for (const std::string& line : lines) text += before + line + after + end;
  return text;
}

void expect_same(const Result& a, const Result& b, const char* variant) {
  const DropFile& x = a.drop;
  const DropFile& y = b.drop;
  if (a.ok != b.ok || a.message != b.message) {
    fuzz_fail("%s: %d \"%s\" against %d \"%s\"", variant, a.ok, a.message.c_str(), b.ok,
              b.message.c_str());
  }
  if (!a.ok) return;
  if (x.kind != y.kind || x.ascii_only != y.ascii_only || x.no_ansi != y.no_ansi ||
      x.lines_given != y.lines_given || x.lines != y.lines ||
      x.columns_given != y.columns_given || x.columns != y.columns ||
      x.charset_given != y.charset_given || x.charset != y.charset ||
      x.socket_fd != y.socket_fd || x.minutes_left != y.minutes_left || x.logoff != y.logoff ||
      strcmp(x.real_name, y.real_name) != 0 || strcmp(x.alias, y.alias) != 0 ||
      strcmp(x.user_key, y.user_key) != 0 || strcmp(x.user_number, y.user_number) != 0 ||
      x.user_number_line != y.user_number_line || x.level.known != y.level.known ||
      x.level.level != y.level.level) {
    fuzz_fail("%s: another reading of the same lines", variant);
  }
}

void check_ranges(const Result& r) {
  if (!r.ok) {
    if (r.message.empty()) fuzz_fail("a refusal without a message");
    for (const char c : r.message) {
      if (c < 0x20 || c > 0x7E) fuzz_fail("a byte 0x%02x in the message", c & 0xFF);
    }
    return;
  }
  const DropFile& d = r.drop;
  // No limit, or one from 1 to the longest; BBSDEV.DRP's logoff time may leave none at all.
  const bool bbsdev = d.kind == DropFileKind::kBbsdevDrp;
  if (d.minutes_left != kNoTimeLimit &&
      (d.minutes_left < (bbsdev ? 0 : 1) || (!bbsdev && d.minutes_left > kLongestTimeLeft))) {
    fuzz_fail("minutes left %d", d.minutes_left);
  }
  if (bbsdev && d.minutes_left == kNoTimeLimit) fuzz_fail("a logoff time that sets no limit");
  if (d.lines_given && (d.lines < 0 || d.lines > 32767)) fuzz_fail("a page of %d", d.lines);
  if (d.columns_given && (d.columns < 1 || d.columns > 32767)) {
    fuzz_fail("a width of %d", d.columns);
  }
  if (d.socket_fd < -1 || (d.socket_fd >= 0 && d.kind != DropFileKind::kBbsdevDrp)) {
    fuzz_fail("socket %d from a drop file of kind %d", d.socket_fd, static_cast<int>(d.kind));
  }
  if (d.ascii_only && !d.no_ansi) fuzz_fail("ASCII only, but ANSI");
  if (d.charset_given && (d.charset == Charset::kAscii) != d.ascii_only) {
    fuzz_fail("the character set and ASCII only disagree");
  }
  if (d.level.known && d.level.level < 0) fuzz_fail("a security level of %lld",
                                                     static_cast<long long>(d.level.level));
  for (const char* name : {d.real_name, d.alias, d.user_key, d.user_number}) {
    if (memchr(name, '\0', kDropFileNameSize) == nullptr) fuzz_fail("a name without its end");
  }
}

// The lines of each kind of drop file that the host reads a value from, 0 ending each list.
// Line 1 tells the kind, but DORINFO1.DEF's, whose name tells it; BBSDEV.DRP's line 3 counts
// only for a socket.
const size_t kReadLines[][9] = {
    {1, 19, 20, 21, 0},              // DOOR.SYS
    {1, 9, 10, 0},                   // DOOR32.SYS
    {1, 2, 3, 6, 7, 8, 11, 12, 0},  // BBSDEV.DRP
    {4, 10, 12, 0},                  // DORINFO1.DEF
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string trimmed(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && is_blank(text[begin])) ++begin;
  while (end > begin && is_blank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// The reference reading of an RFC 3339 date and time: the grammar's characters at their
// places, the fields in their ranges, the date by the C library's timegm. False when the text
// is none.
bool reference_instant(const std::string& text, int64_t* out) {
  auto digits = [&](size_t at, size_t count, int* value) {
    if (at + count > text.size()) return false;
    *value = 0;
    for (size_t i = at; i < at + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      *value = *value * 10 + (text[i] - '0');
    }
    return true;
  };
  int year, month, day, hour, minute, second;
  if (!digits(0, 4, &year) || text.size() < 19 || text[4] != '-' || !digits(5, 2, &month) ||
      text[7] != '-' || !digits(8, 2, &day) ||
      (text[10] != 'T' && text[10] != 't' && text[10] != ' ') || !digits(11, 2, &hour) ||
      text[13] != ':' || !digits(14, 2, &minute) || text[16] != ':' || !digits(17, 2, &second)) {
    return false;
  }
  size_t at = 19;
  if (at < text.size() && text[at] == '.') {
    const size_t first = ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == first) return false;
  }
  int offset = 0;
  if (at + 1 == text.size() && (text[at] == 'Z' || text[at] == 'z')) {
    at += 1;
  } else if (at + 6 == text.size() && (text[at] == '+' || text[at] == '-') &&
             text[at + 3] == ':') {
    int offset_hours, offset_minutes;
    if (!digits(at + 1, 2, &offset_hours) || !digits(at + 4, 2, &offset_minutes) ||
        offset_hours > 23 || offset_minutes > 59) {
      return false;
    }
    offset = (text[at] == '-' ? -1 : 1) * (offset_hours * 3600 + offset_minutes * 60);
    at += 6;
  } else {
    return false;
  }
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 60) return false;
  tm fields = {};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second == 60 ? 59 : second;
  const time_t when = timegm(&fields);
  if (fields.tm_mday != day) return false;  // timegm moved a day the month lacks
  *out = static_cast<int64_t>(when) - offset;
  return true;
}

void check_strictness(const Result& r, const std::vector<std::string>& lines,
                      const char* path) {
  if (!r.ok) return;
  const DropFile& d = r.drop;
  const size_t kind = static_cast<size_t>(d.kind);
  for (const size_t* number = kReadLines[kind]; *number != 0; ++number) {
    if (*number > lines.size()) continue;
    if (d.kind == DropFileKind::kBbsdevDrp && *number == 3 && d.socket_fd < 0) continue;
    for (const bool before : {false, true}) {
      std::vector<std::string> changed = lines;
      std::string& line = changed[*number - 1];
      line = before ? "x" + line : line + "x";
      const Result mutated = parse(joined(changed, "", "", "\r\n"), path);
      if (mutated.ok) {
        fuzz_fail("line %zu with a letter %s its value was taken", *number,
                  before ? "before" : "after");
      }
      const std::string named = "line " + std::to_string(*number) + " must be";
      if (*number != 1 && mutated.message.find(named) == std::string::npos) {
        fuzz_fail("line %zu with a letter: \"%s\"", *number, mutated.message.c_str());
      }
    }
  }
  if (d.kind != DropFileKind::kBbsdevDrp) return;
  int64_t instant = 0;
  if (!reference_instant(trimmed(lines.at(10)), &instant)) {
    fuzz_fail("a logoff time that is no RFC 3339 time was taken");
  }
  const int64_t minutes = instant > kNow ? (instant - kNow) / 60 : 0;
  if (d.logoff != (instant > 0 ? instant : 1) ||
      d.minutes_left != (minutes < INT32_MAX ? minutes : INT32_MAX)) {
    fuzz_fail("the logoff time read as %lld, not %lld", static_cast<long long>(d.logoff),
              static_cast<long long>(instant));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kLargestDropFile) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const char* path : {"node1/DROP.SYS", "node1/dorinfo1.def"}) {
    const Result as_is = parse(text, path);
    check_ranges(as_is);
    if (as_is.ok && (as_is.drop.kind == DropFileKind::kDorinfoDef) != is_dorinfo_name(path)) {
      fuzz_fail("%s read as a drop file of kind %d", path, static_cast<int>(as_is.drop.kind));
    }
    const std::vector<std::string> lines = lines_of(text);
    // A CR that ends a line's text would join the LF to a CR LF.
    bool ends_in_cr = false;
    for (const std::string& line : lines) {
      if (!line.empty() && line.back() == '\r') ends_in_cr = true;
    }
    if (!ends_in_cr) {
      expect_same(as_is, parse(joined(lines, "", "", "\n"), path), "LF line ends");
    }
    expect_same(as_is, parse(joined(lines, "", "", "\r\n"), path), "CR LF line ends");
    expect_same(as_is, parse(joined(lines, " \t", "\t ", "\r\n"), path),
                "blanks around the values");
    check_strictness(as_is, lines, path);
  }
  return 0;
}
