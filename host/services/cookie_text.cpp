#include "host/services/cookie_text.h"

#include <cstring>

#include "formats/charset.h"
#include "host/services/file_services.h"

namespace {

bool cookie_is_utf8(CookieCharset cookie_charset) {
  switch (cookie_charset) {
    case CookieCharset::kUtf8:
      return true;
    case CookieCharset::kCp437:
      return false;
    case CookieCharset::kAuto:
      break;
  }
  return file_text_is_utf8();
}

void write_as(Paging* paging, bool utf8, const char* text, size_t length) {
  paging->out->text_utf8 = utf8;
  paging_write(paging, text, length);
  paging->out->text_utf8 = false;
}

// The length of `text` without a UTF-8 character cut off at its end.
size_t whole_utf8_length(const char* text, size_t length) {
  // A character starts at most kUtf8Max - 1 bytes before the end, at its lead byte.
  size_t start = length;
  for (size_t back = 1; back < kUtf8Max && back <= length; ++back) {
    const unsigned char c = static_cast<unsigned char>(text[length - back]);
    if (c < 0x80) return length;
    if (c >= 0xC0) {
      start = length - back;
      break;
    }
  }
  if (start == length) return length;
  const Utf8Step step =
      utf8_step(reinterpret_cast<const unsigned char*>(text + start), length - start);
  return step.kind == Utf8Kind::kIncomplete ? start : length;
}

}  // namespace

void write_cookie_text(Paging* paging, CookieCharset cookie_charset, const char* text,
                       size_t length) {
  Output* out = paging->out;
  if (!cookie_is_utf8(cookie_charset)) {
    end_cookie_text(paging);
    write_as(paging, false, text, length);
    return;
  }
  size_t start = 0;
  if (out->carry_length > 0) {
    // The character the last piece began, completed from this one's first bytes.
    unsigned char joined[kUtf8Max];
    size_t n = out->carry_length;
    memcpy(joined, out->carry, n);
    Utf8Step step = utf8_step(joined, n);
    while (step.kind == Utf8Kind::kIncomplete && start < length && n < kUtf8Max) {
      joined[n++] = static_cast<unsigned char>(text[start++]);
      step = utf8_step(joined, n);
    }
    if (step.kind == Utf8Kind::kIncomplete) {
      memcpy(out->carry, joined, n);
      out->carry_length = static_cast<uint8_t>(n);
      return;
    }
    // An invalid sequence ends before the byte that broke it: that byte is the text's again.
    start -= n - step.length;
    out->carry_length = 0;
    write_as(paging, true, reinterpret_cast<const char*>(joined), step.length);
  }
  const size_t whole = start + whole_utf8_length(text + start, length - start);
  write_as(paging, true, text + start, whole - start);
  out->carry_length = static_cast<uint8_t>(length - whole);
  memcpy(out->carry, text + whole, out->carry_length);
}

void end_cookie_text(Paging* paging) {
  Output* out = paging->out;
  if (out->carry_length == 0) return;
  const size_t n = out->carry_length;
  out->carry_length = 0;
  write_as(paging, true, out->carry, n);
}
