#include "dos/console.h"

#include <clocale>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/types.h>

#include "formats/charset.h"

namespace {

constexpr int kNothingWritten = -1;

// Widest width or precision accepted; no console line is that wide, and it keeps them in an int.
constexpr int kWidest = 1000000;

struct Console {
  FILE* out;       // null until console_open: stdout
  bool utf8;
  int last_byte;   // kNothingWritten, or the last byte handed to the stream
  bool failed;
};

Console console = {nullptr, false, kNothingWritten, false};

FILE* console_stream() { return console.out != nullptr ? console.out : stdout; }

void write_bytes(const char* bytes, size_t length) {
  if (length == 0) return;
  if (fwrite(bytes, 1, length, console_stream()) != length) console.failed = true;
  console.last_byte = static_cast<unsigned char>(bytes[length - 1]);
}

void write_blanks(size_t count) {
  static constexpr char kBlanks[] = "                                ";
  while (count > 0) {
    size_t n = count < sizeof kBlanks - 1 ? count : sizeof kBlanks - 1;
    write_bytes(kBlanks, n);
    count -= n;
  }
}

// The format's own text: code page 437, shown as UTF-8 when the console is in UTF-8.
void write_literal(const char* text, size_t length) {
  if (!console.utf8) {
    write_bytes(text, length);
    return;
  }
  size_t run = 0;
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) continue;
    write_bytes(text + run, i - run);
    size_t form_length = 0;
    const char* form = cp437_to_utf8(c, &form_length);
    write_bytes(form, form_length);
    run = i + 1;
  }
  write_bytes(text + run, length - run);
}

// One conversion specification, as read from the format, with '*' arguments resolved.
struct Spec {
  bool minus, plus, space, hash, zero;
  int width;       // -1: none
  int precision;   // -1: none
  char length[3];  // "", "hh", "h", "l", "ll", "j", "z" or "t"
  char conversion;
};

bool read_number(const char** p, int* value) {
  long n = 0;
  while (**p >= '0' && **p <= '9') {
    n = n * 10 + (**p - '0');
    if (n > kWidest) return false;
    ++*p;
  }
  *value = static_cast<int>(n);
  return true;
}

// Reads the specification after a '%'; *p ends after the conversion character. False when the
// format holds something this console does not support.
bool read_spec(const char** p, va_list* args, Spec* spec) {
  *spec = Spec{false, false, false, false, false, -1, -1, {}, '\0'};
  for (;; ++*p) {
    char c = **p;
    if (c == '-') spec->minus = true;
    else if (c == '+') spec->plus = true;
    else if (c == ' ') spec->space = true;
    else if (c == '#') spec->hash = true;
    else if (c == '0') spec->zero = true;
    else break;
  }
  if (**p == '*') {
    ++*p;
    int width = va_arg(*args, int);
    if (width < -kWidest || width > kWidest) return false;
    if (width < 0) {
      spec->minus = true;
      width = -width;
    }
    spec->width = width;
  } else if (**p >= '1' && **p <= '9') {
    if (!read_number(p, &spec->width)) return false;
  }
  if (**p == '.') {
    ++*p;
    if (**p == '*') {
      ++*p;
      int precision = va_arg(*args, int);
      if (precision > kWidest) return false;
      spec->precision = precision < 0 ? -1 : precision;
    } else if (!read_number(p, &spec->precision)) {
      return false;
    }
  }
  size_t n = 0;
  if ((**p == 'h' || **p == 'l') && (*p)[1] == **p) {
    spec->length[n++] = *(*p)++;
    spec->length[n++] = *(*p)++;
  } else if (**p != '\0' && strchr("hljzt", **p) != nullptr) {
    spec->length[n++] = *(*p)++;
  }
  spec->length[n] = '\0';
  spec->conversion = **p;
  if (spec->conversion == '\0' || strchr("diouxXcs", spec->conversion) == nullptr) return false;
  ++*p;
  return true;
}

// The specification again as printf text, for snprintf to apply.
void spec_text(const Spec& spec, char* out, size_t capacity) {
  char flags[6];
  size_t n = 0;
  if (spec.minus) flags[n++] = '-';
  if (spec.plus) flags[n++] = '+';
  if (spec.space) flags[n++] = ' ';
  if (spec.hash) flags[n++] = '#';
  if (spec.zero) flags[n++] = '0';
  flags[n] = '\0';
  char width[16] = "";
  char precision[16] = "";
  if (spec.width >= 0) snprintf(width, sizeof width, "%d", spec.width);
  if (spec.precision >= 0) snprintf(precision, sizeof precision, ".%d", spec.precision);
  snprintf(out, capacity, "%%%s%s%s%s%c", flags, width, precision, spec.length, spec.conversion);
}

// Formats one value by `format` (a single conversion) and writes it. What it produces is the
// argument's, not the program's text, so it is written untranslated.
template <typename T>
void write_converted(const char* format, T value) {
  char buffer[128];
  int n = snprintf(buffer, sizeof buffer, format, value);
  if (n < 0) {
    console.failed = true;
    return;
  }
  size_t length = static_cast<size_t>(n);
  if (length < sizeof buffer) {
    write_bytes(buffer, length);
    return;
  }
  // Only a large width or precision gets here.
  char* big = static_cast<char*>(malloc(length + 1));
  if (big == nullptr) {
    console.failed = true;
    return;
  }
  snprintf(big, length + 1, format, value);
  write_bytes(big, length);
  free(big);
}

// %s: the argument is written whole, straight from where it is, padded to the width.
void write_string(const Spec& spec, const char* text) {
  if (text == nullptr) text = "(null)";
  size_t length = spec.precision >= 0 ? strnlen(text, static_cast<size_t>(spec.precision))
                                      : strlen(text);
  size_t width = spec.width > 0 ? static_cast<size_t>(spec.width) : 0;
  size_t padding = width > length ? width - length : 0;
  if (!spec.minus) write_blanks(padding);
  write_bytes(text, length);
  if (spec.minus) write_blanks(padding);
}

bool write_conversion(const Spec& spec, va_list* args) {
  char format[48];
  spec_text(spec, format, sizeof format);
  const char* length = spec.length;
  bool plain = length[0] == '\0';
  bool is_long = strcmp(length, "l") == 0;
  switch (spec.conversion) {
    case 's':
      if (!plain) return false;
      write_string(spec, va_arg(*args, const char*));
      return true;
    case 'c':
      if (!plain) return false;
      write_converted(format, va_arg(*args, int));
      return true;
    case 'd':
    case 'i':
      if (plain || strcmp(length, "h") == 0 || strcmp(length, "hh") == 0) {
        write_converted(format, va_arg(*args, int));
      } else if (is_long) {
        write_converted(format, va_arg(*args, long));
      } else if (strcmp(length, "ll") == 0) {
        write_converted(format, va_arg(*args, long long));
      } else if (strcmp(length, "j") == 0) {
        write_converted(format, va_arg(*args, intmax_t));
      } else if (strcmp(length, "z") == 0) {
        write_converted(format, va_arg(*args, ssize_t));
      } else if (strcmp(length, "t") == 0) {
        write_converted(format, va_arg(*args, ptrdiff_t));
      } else {
        return false;
      }
      return true;
    default:  // o u x X
      if (plain || strcmp(length, "h") == 0 || strcmp(length, "hh") == 0) {
        write_converted(format, va_arg(*args, unsigned));
      } else if (is_long) {
        write_converted(format, va_arg(*args, unsigned long));
      } else if (strcmp(length, "ll") == 0) {
        write_converted(format, va_arg(*args, unsigned long long));
      } else if (strcmp(length, "j") == 0) {
        write_converted(format, va_arg(*args, uintmax_t));
      } else if (strcmp(length, "z") == 0) {
        write_converted(format, va_arg(*args, size_t));
      } else if (strcmp(length, "t") == 0) {
        write_converted(format, va_arg(*args, ptrdiff_t));
      } else {
        return false;
      }
      return true;
  }
}

}  // namespace

void console_open(FILE* out, bool utf8) {
  console = {out, utf8, kNothingWritten, false};
}

void console_open_stdout() {
  setlocale(LC_CTYPE, "");
  console_open(stdout, locale_is_utf8());
}

void console_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const char* p = format;
  while (*p != '\0') {
    const char* percent = strchr(p, '%');
    if (percent == nullptr) {
      write_literal(p, strlen(p));
      break;
    }
    write_literal(p, static_cast<size_t>(percent - p));
    if (percent[1] == '%') {
      write_bytes("%", 1);
      p = percent + 2;
      continue;
    }
    const char* next = percent + 1;
    Spec spec;
    if (!read_spec(&next, &args, &spec) || !write_conversion(spec, &args)) {
      // The arguments can no longer be told apart, so none after this one is used.
      write_literal(percent, strlen(percent));
      console.failed = true;
      break;
    }
    p = next;
  }
  va_end(args);
}

int console_finish() {
  if (console.last_byte != kNothingWritten && console.last_byte != '\n') write_bytes("\n", 1);
  if (fflush(console_stream()) != 0) console.failed = true;
  return console.failed ? -1 : 0;
}
