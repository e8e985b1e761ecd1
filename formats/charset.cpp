#include "formats/charset.h"

#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <strings.h>

namespace {

struct Utf8Form {
  char bytes[kCp437Utf8Max];
  unsigned char length;
};

struct Cp437Table {
  bool built;
  Utf8Form high[128];
};

Cp437Table table;

void build_table() {
  iconv_t cd = iconv_open("UTF-8", "CP437");
  for (int i = 0; i < 128; ++i) {
    Utf8Form& form = table.high[i];
    char in = static_cast<char>(0x80 + i);
    char* in_ptr = &in;
    size_t in_left = 1;
    char* out_ptr = form.bytes;
    size_t out_left = sizeof form.bytes;
    bool ok = cd != reinterpret_cast<iconv_t>(-1) &&
              iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) != static_cast<size_t>(-1) &&
              in_left == 0;
    if (ok) {
      form.length = static_cast<unsigned char>(sizeof form.bytes - out_left);
    } else {
      form.bytes[0] = in;
      form.length = 1;
    }
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  table.built = true;
}

struct AsciiTable {
  char bytes[128];
  constexpr AsciiTable() : bytes() {
    for (int i = 0; i < 128; ++i) bytes[i] = static_cast<char>(i);
  }
};

constexpr AsciiTable kAscii;

}  // namespace

const char* cp437_to_utf8(unsigned char c, size_t* length) {
  if (c < 0x80) {
    *length = 1;
    return &kAscii.bytes[c];
  }
  if (!table.built) build_table();
  const Utf8Form& form = table.high[c - 0x80];
  *length = form.length;
  return form.bytes;
}

bool locale_is_utf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0);
}
