// A cookie of any bytes, read in pieces of any size as the door reads it and written to a
// caller of each character set: the host's decision on its character set against the rule
// applied to the cookie's whole text, and what reaches the caller.
//
// Input: a flags byte (bits 0-1 the caller: cp437, utf8, ascii, utf8; bits 2-3 the cookie
// charset: auto, cp437, utf8, auto; bit 4 no ANSI; bit 5 telnet; bit 6 CR LF line ends), the
// capacity of a line read less 4, then the cookie file. The cookie runs from the file's
// start to its first separator line or the end of its data.
//
// Checked: a utf8 caller gets well-formed UTF-8 only, an ascii caller no byte above 0x7F; a
// caller without ANSI no escape sequence nor any control character but CR, LF, tab and
// backspace (and the NUL of telnet's bare CR), a C1 control of UTF-8 (U+0080 to U+009F)
// included; a cookie taken for UTF-8 reaches a plain utf8 caller byte for byte; under auto the
// cookie is taken for UTF-8 exactly when its whole text, as line reads deliver it, passes the
// rule.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "formats/charset.h"
#include "formats/cookie_lines.h"
#include "formats/text_stream.h"
#include "fuzz/fuzz_support.h"
#include "host/services/cookie_text.h"
#include "host/services/file_services.h"
#include "host/services/services.h"

namespace {

Output out;
Keyboard keys;
Paging paging;
TextStream reference;
// The cookie file: a temporary file, written through its descriptor for each input and opened
// by its name as the door opens a cookie file; removed when the run ends.
char path[64];
int file_fd = -1;

void remove_cookie_file() { unlink(path); }

std::string read_output(int fd) {
  std::string got;
  char buf[4096];
  ssize_t n;
  lseek(fd, 0, SEEK_SET);
  while ((n = read(fd, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  return got;
}

// What a caller without ANSI may get that is no printable character: CR, LF, tab, backspace,
// and on telnet the NUL after a bare CR. Returns a description of the first other, or null.
const char* control_for_no_ansi(const std::string& shown, Charset caller, bool telnet) {
  for (size_t i = 0; i < shown.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(shown[i]);
    if (c == 0x1B) return "an ESC";
    if (c == 0x7F) return "a DEL";
    if (c == '\0' && telnet && i > 0 && shown[i - 1] == '\r') continue;
    if (c < 0x20 && c != '\r' && c != '\n' && c != '\t' && c != '\b') return "a control byte";
    // In UTF-8 the C1 controls are C2 80 to C2 9F; in code page 437 those bytes are letters.
    if (caller == Charset::kUtf8 && c == 0xC2 && i + 1 < shown.size() &&
        static_cast<unsigned char>(shown[i + 1]) <= 0x9F) {
      return "a C1 control";
    }
  }
  return nullptr;
}

bool well_formed_utf8(const std::string& text) {
  Utf8Check check;
  utf8_check_init(&check);
  utf8_check_add(&check, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return !check.invalid && check.needed == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in = fuzz_input(data, size);
  const uint8_t flags = take_u8(&in);
  const int16_t capacity = static_cast<int16_t>(4 + take_u8(&in));
  const uint8_t* file = data + in.next;
  const size_t file_size = in.next < size ? size - in.next : 0;
  if (file_size >= kCookieLookAhead) return 0;

  const Charset callers[] = {Charset::kCp437, Charset::kUtf8, Charset::kAscii, Charset::kUtf8};
  const CookieCharset cookies[] = {CookieCharset::kAuto, CookieCharset::kCp437,
                                   CookieCharset::kUtf8, CookieCharset::kAuto};
  const Charset caller = callers[flags & 3];
  const CookieCharset cookie_charset = cookies[flags >> 2 & 3];
  const bool no_ansi = (flags & 0x10) != 0;
  const bool telnet = (flags & 0x20) != 0;
  const bool crlf = (flags & 0x40) != 0;

  if (file_fd < 0) {
    snprintf(path, sizeof path, "/tmp/vandrel-fuzz-charset-XXXXXX");
    file_fd = mkstemp(path);
    if (file_fd < 0) fuzz_fail("no temporary file");
    atexit(remove_cookie_file);
  }
  if (ftruncate(file_fd, 0) != 0 ||
      (file_size > 0 && pwrite(file_fd, file, file_size, 0) != static_cast<ssize_t>(file_size))) {
    fuzz_fail("cannot write the temporary file");
  }
  const int out_fd = memfd_create("caller", 0);
  if (out_fd < 0) fuzz_fail("no memory file for the output");
  output_init(&out, out_fd, caller, crlf);
  out.no_ansi = no_ansi;
  if (telnet) output_use_telnet(&out);
  paging_init(&paging, &out, &keys, 0);
  CookieText* cookie_text = &host_state()->cookie;
  cookie_text_init(cookie_text, cookie_charset);

  HostFile cookie = service_open_file(path, "rt");
  if (cookie == nullptr) fuzz_fail("cannot open the cookie file");
  // The reference reads the same pieces: the host's reads are the stream's, past the mark.
  const bool marked = file_size >= 3 && memcmp(file, "\xEF\xBB\xBF", 3) == 0;
  stream_open_memory(&reference, marked ? file + 3 : file, marked ? file_size - 3 : file_size,
                     StreamMode::kText);
  std::string text;     // the cookie as line reads deliver it
  std::string printed;  // what the door prints of it: each piece up to a zero byte
  CookieLines lines;
  cookie_lines_begin(&lines, true);
  bool decided = false;
  bool utf8 = false;
  char piece[260];
  char want[260];
  for (;;) {
    size_t delivered = 0;
    const bool got = service_read_line(piece, capacity, cookie) != nullptr;
    if (got != stream_read_line(&reference, want, static_cast<size_t>(capacity), &delivered)) {
      fuzz_fail("the host's line reads part from the stream's");
    }
    if (!got || !cookie_lines_take(&lines, want, delivered)) break;
    text.append(want, delivered);
    const size_t length = strlen(piece);
    printed.append(piece, length);
    write_cookie_text(cookie_text, &paging, piece, length);
    if (!decided) {
      decided = true;
      utf8 = cookie_text->utf8;
    }
  }
  end_cookie_text(cookie_text, &paging);
  output_flush(&out);
  service_close_file(cookie);
  stream_close(&reference);
  const std::string shown = read_output(out_fd);
  close(out_fd);

  if (cookie_charset == CookieCharset::kAuto && decided) {
    Utf8Check check;
    utf8_check_init(&check);
    utf8_check_add(&check, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    if (utf8 != utf8_check_is_utf8(&check, false)) {
      fuzz_fail("the cookie was taken for %s", utf8 ? "UTF-8" : "code page 437");
    }
  }
  if (caller == Charset::kUtf8 && !well_formed_utf8(shown)) {
    fuzz_fail("a utf8 caller got a broken UTF-8 sequence");
  }
  if (no_ansi) {
    const char* control = control_for_no_ansi(shown, caller, telnet);
    if (control != nullptr) fuzz_fail("a caller without ANSI got %s", control);
  }
  if (caller == Charset::kAscii) {
    for (char c : shown) {
      if (static_cast<unsigned char>(c) > 0x7F) fuzz_fail("an ascii caller got a byte above 0x7F");
    }
  }
  const bool as_utf8 = cookie_charset == CookieCharset::kUtf8 ||
                       (cookie_charset == CookieCharset::kAuto && utf8);
  if (caller == Charset::kUtf8 && as_utf8 && !no_ansi && !crlf && !telnet &&
      memchr(file, 0, file_size) == nullptr && well_formed_utf8(printed) && shown != printed) {
    fuzz_fail("a UTF-8 cookie did not reach a utf8 caller byte for byte");
  }
  return 0;
}
