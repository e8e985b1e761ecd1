#include "dos/console.h"

#include <cstdarg>
#include <cstddef>
#include <cstring>

#include "formats/charset.h"
#include "formats/outside_text.h"

namespace {

constexpr int kNothingWritten = -1;

// Room for the longest of the program's own formats with every byte from 0x80 up in its
// UTF-8 form.
constexpr size_t kFormatSize = 256;

struct Console {
  FILE* out;       // null until console_open: stdout
  bool utf8;
  int last_byte;   // kNothingWritten, or the last byte handed to the stream
  bool failed;
};

Console console = {nullptr, false, kNothingWritten, false};

FILE* console_stream() { return console.out != nullptr ? console.out : stdout; }

bool write_bytes(const char* bytes, size_t length) {
  if (length == 0) return true;
  console.last_byte = static_cast<unsigned char>(bytes[length - 1]);
  if (fwrite(bytes, 1, length, console_stream()) == length) return true;
  console.failed = true;
  return false;
}

// Copies `format` into `out` with its bytes from 0x80 up in their UTF-8 form. No such form
// holds a '%', so the conversions stay as they were. False when it does not fit.
bool translate_format(const char* format, char* out, size_t capacity) {
  size_t used = 0;
  for (const char* p = format; *p != '\0'; ++p) {
    size_t length = 1;
    const char* form = p;
    if (static_cast<unsigned char>(*p) >= 0x80) {
      form = cp437_to_utf8(static_cast<unsigned char>(*p), &length);
    }
    if (used + length >= capacity) return false;
    for (size_t i = 0; i < length; ++i) out[used++] = form[i];
  }
  out[used] = '\0';
  return true;
}

// Writes the `length` bytes at `text`, outside text, in their shown form.
void write_outside(const char* text, size_t length) {
  char shown[1024];
  while (length > 0) {
    size_t written = 0;
    const size_t covered = escape_outside_text(text, length, shown, sizeof shown, &written);
    write_bytes(shown, written);
    text += covered;
    length -= covered;
  }
}

// Writes the number of the conversion at `p` (d or u, after no length, l, ll or z), taking it
// from `args`; returns where the format goes on, or null for a conversion the console does
// not know.
const char* write_number(const char* p, va_list* args) {
  const char* length = p;
  while (*p == 'l' && p - length < 2) ++p;
  const bool size = p == length && *p == 'z';
  if (size) ++p;
  const long longs = size ? 0 : p - length;
  char number[32];
  int n = -1;
  if (*p == 'd' && !size) {
    n = longs == 0   ? snprintf(number, sizeof number, "%d", va_arg(*args, int))
        : longs == 1 ? snprintf(number, sizeof number, "%ld", va_arg(*args, long))
                     : snprintf(number, sizeof number, "%lld", va_arg(*args, long long));
  } else if (*p == 'u') {
    n = size         ? snprintf(number, sizeof number, "%zu", va_arg(*args, size_t))
        : longs == 0 ? snprintf(number, sizeof number, "%u", va_arg(*args, unsigned))
        : longs == 1 ? snprintf(number, sizeof number, "%lu", va_arg(*args, unsigned long))
                     : snprintf(number, sizeof number, "%llu", va_arg(*args, unsigned long long));
  } else {
    return nullptr;
  }
  write_bytes(number, static_cast<size_t>(n));
  return p + 1;
}

// Writes one conversion of `format` (at its '%'), taking its argument from `args`; returns
// where the format goes on, or null for a conversion the console does not know.
const char* write_conversion(const char* format, va_list* args) {
  const char* p = format + 1;
  if (*p == '%') {
    write_bytes("%", 1);
    return p + 1;
  }
  if (p[0] == '.' && p[1] == '*' && p[2] == 's') {
    const int precision = va_arg(*args, int);
    const char* text = va_arg(*args, const char*);
    const size_t length = precision < 0 ? strlen(text)
                                        : strnlen(text, static_cast<size_t>(precision));
    write_outside(text, length);
    return p + 3;
  }
  if (*p == 's') {
    const char* text = va_arg(*args, const char*);
    write_outside(text, strlen(text));
    return p + 1;
  }
  if (*p == 'c') {
    const char c = static_cast<char>(va_arg(*args, int));
    write_outside(&c, 1);
    return p + 1;
  }
  return write_number(p, args);
}

}  // namespace

void console_open(FILE* out, bool utf8) { console = {out, utf8, kNothingWritten, false}; }

void console_open_stdout() {
  console_open(stdout, locale_charset() == Charset::kUtf8);
}

void console_printf(const char* format, ...) {
  // Only the format is the program's own text; what the conversions produce (file names
  // in whatever bytes the file system holds, patterns, numbers) is outside text.
  char translated[kFormatSize];
  const char* p = format;
  if (console.utf8) {
    if (translate_format(format, translated, sizeof translated)) {
      p = translated;
    } else {
      console.failed = true;
    }
  }
  va_list args;
  va_start(args, format);
  while (p != nullptr && *p != '\0') {
    const char* percent = strchr(p, '%');
    const size_t own = percent != nullptr ? static_cast<size_t>(percent - p) : strlen(p);
    write_bytes(p, own);
    p = percent != nullptr ? write_conversion(percent, &args) : nullptr;
    if (percent != nullptr && p == nullptr) console.failed = true;
  }
  va_end(args);
}

int console_finish() {
  if (console.last_byte != kNothingWritten && console.last_byte != '\n') write_bytes("\n", 1);
  if (fflush(console_stream()) != 0) console.failed = true;
  return console.failed ? -1 : 0;
}
