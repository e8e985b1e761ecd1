#include "host/services/cookie_text.h"

#include <cstring>

namespace {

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

void cookie_text_init(CookieText* cookie, CookieCharset charset) {
  cookie->charset = charset;
  cookie->utf8 = charset == CookieCharset::kUtf8;
  cookie->source = nullptr;
  cookie->carry_length = 0;
}

void cookie_text_read_from(CookieText* cookie, HostFile source, bool utf8) {
  if (cookie->charset != CookieCharset::kAuto) return;
  cookie->utf8 = utf8;
  cookie->source = source;
}

void cookie_text_source_closed(CookieText* cookie, HostFile source) {
  if (cookie->charset != CookieCharset::kAuto || cookie->source != source) return;
  cookie->utf8 = false;
  cookie->source = nullptr;
}

void write_cookie_text(CookieText* cookie, Paging* paging, const char* text, size_t length) {
  if (!cookie->utf8) {
    end_cookie_text(cookie, paging);
    paging_write(paging, text, length);
    return;
  }
  size_t start = 0;
  if (cookie->carry_length > 0) {
    // The character the last piece began, completed from this one's first bytes.
    unsigned char joined[kUtf8Max];
    size_t n = cookie->carry_length;
    memcpy(joined, cookie->carry, n);
    Utf8Step step = utf8_step(joined, n);
    while (step.kind == Utf8Kind::kIncomplete && start < length && n < kUtf8Max) {
      joined[n++] = static_cast<unsigned char>(text[start++]);
      step = utf8_step(joined, n);
    }
    if (step.kind == Utf8Kind::kIncomplete) {
      memcpy(cookie->carry, joined, n);
      cookie->carry_length = static_cast<uint8_t>(n);
      return;
    }
    // An invalid sequence ends before the byte that broke it: that byte is the text's again.
    start -= n - step.length;
    cookie->carry_length = 0;
    paging_write(paging, reinterpret_cast<const char*>(joined), step.length, TextCharset::kUtf8);
  }
  const size_t whole = start + whole_utf8_length(text + start, length - start);
  paging_write(paging, text + start, whole - start, TextCharset::kUtf8);
  cookie->carry_length = static_cast<uint8_t>(length - whole);
  memcpy(cookie->carry, text + whole, cookie->carry_length);
}

void end_cookie_text(CookieText* cookie, Paging* paging) {
  if (cookie->carry_length == 0) return;
  const size_t n = cookie->carry_length;
  cookie->carry_length = 0;
  paging_write(paging, cookie->carry, n, TextCharset::kUtf8);
}
