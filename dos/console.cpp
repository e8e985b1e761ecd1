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

// One conversion, as read from the format, with '*' arguments resolved.
struct Conversion {
  bool minus, plus, space, hash, zero;
  int width;       // -1: none
  int precision;   // -1: none
  char length[3];  // "", "hh", "h", "l", "ll", "j", "z" or "t"
  char letter;     // the conversion character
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

// Reads the conversion after a '%'; *p ends after the conversion character. False when the
// format holds something this console does not support.
bool read_conversion(const char** p, va_list* args, Conversion* conversion) {
  *conversion = Conversion{false, false, false, false, false, -1, -1, {}, '\0'};
  for (;; ++*p) {
    char c = **p;
    if (c == '-') conversion->minus = true;
    else if (c == '+') conversion->plus = true;
    else if (c == ' ') conversion->space = true;
    else if (c == '#') conversion->hash = true;
    else if (c == '0') conversion->zero = true;
    else break;
  }
  if (**p == '*') {
    ++*p;
    int width = va_arg(*args, int);
    if (width < -kWidest || width > kWidest) return false;
    if (width < 0) {
      conversion->minus = true;
      width = -width;
    }
    conversion->width = width;
  } else if (**p >= '1' && **p <= '9') {
    if (!read_number(p, &conversion->width)) return false;
  }
  if (**p == '.') {
    ++*p;
    if (**p == '*') {
      ++*p;
      int precision = va_arg(*args, int);
      if (precision > kWidest) return false;
      conversion->precision = precision < 0 ? -1 : precision;
    } else if (!read_number(p, &conversion->precision)) {
      return false;
    }
  }
  size_t n = 0;
  if ((**p == 'h' || **p == 'l') && (*p)[1] == **p) {
    conversion->length[n++] = *(*p)++;
    conversion->length[n++] = *(*p)++;
  } else if (**p != '\0' && strchr("hljzt", **p) != nullptr) {
    conversion->length[n++] = *(*p)++;
  }
  conversion->length[n] = '\0';
  conversion->letter = **p;
  if (conversion->letter == '\0' || strchr("diouxXcs", conversion->letter) == nullptr) return false;
  ++*p;
  return true;
}

// The conversion again as printf text, for snprintf to apply.
void conversion_format(const Conversion& conversion, char* out, size_t capacity) {
  char flags[6];
  size_t n = 0;
  if (conversion.minus) flags[n++] = '-';
  if (conversion.plus) flags[n++] = '+';
  if (conversion.space) flags[n++] = ' ';
  if (conversion.hash) flags[n++] = '#';
  if (conversion.zero) flags[n++] = '0';
  flags[n] = '\0';
  char width[16] = "";
  char precision[16] = "";
  if (conversion.width >= 0) snprintf(width, sizeof width, "%d", conversion.width);
  if (conversion.precision >= 0) snprintf(precision, sizeof precision, ".%d", conversion.precision);
  snprintf(out, capacity, "%%%s%s%s%s%c", flags, width, precision, conversion.length, conversion.letter);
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
void write_string(const Conversion& conversion, const char* text) {
  if (text == nullptr) text = "(null)";
  size_t length = conversion.precision >= 0 ? strnlen(text, static_cast<size_t>(conversion.precision))
                                      : strlen(text);
  size_t width = conversion.width > 0 ? static_cast<size_t>(conversion.width) : 0;
  size_t padding = width > length ? width - length : 0;
  if (!conversion.minus) write_blanks(padding);
  write_bytes(text, length);
  if (conversion.minus) write_blanks(padding);
}

bool write_conversion(const Conversion& conversion, va_list* args) {
  char format[48];
  conversion_format(conversion, format, sizeof format);
  const char* length = conversion.length;
  bool plain = length[0] == '\0';
  bool is_long = strcmp(length, "l") == 0;
  switch (conversion.letter) {
    case 's':
      if (!plain) return false;
      write_string(conversion, va_arg(*args, const char*));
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
    Conversion conversion;
    if (!read_conversion(&next, &args, &conversion) || !write_conversion(conversion, &args)) {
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
