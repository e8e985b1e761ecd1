// The drop-file reader (DOOR.SYS, DOOR32.SYS and BBSDEV.DRP) against the leniency it
// promises: the same lines with LF or CR LF ends, or with blanks and tabs around every
// value, read the same, to the message of a refusal. A refusal's message is one line of
// printable ASCII, so no byte of the caller's details can be in it; what is read lies within
// the ranges the host relies on.
//
// Input: the drop file's text.
#include <cstddef>
#include <cstdint>
#include <cstring>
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
      x.socket_fd != y.socket_fd || x.minutes_left != y.minutes_left ||
      strcmp(x.real_name, y.real_name) != 0 || strcmp(x.alias, y.alias) != 0 ||
      strcmp(x.user_key, y.user_key) != 0) {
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
  for (const char* name : {d.real_name, d.alias, d.user_key}) {
    if (memchr(name, '\0', kDropFileNameSize) == nullptr) fuzz_fail("a name without its end");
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
  }
  return 0;
}
