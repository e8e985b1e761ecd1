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

// A letter at the end of a piece, which a combining mark at the start of the next may
// compose with for a caller without UTF-8 (cp437_composition).
bool may_take_a_mark(const Paging* paging, char c) {
  return paging->out->charset != Charset::kUtf8 &&
         ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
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
    // What the last piece ended with, completed from this one's first bytes: the start of a
    // character, or a letter held back with the start of a mark after it, or alone, when
    // this piece may begin with a mark for it.
    unsigned char joined[kUtf8Max];
    size_t n = cookie->carry_length;
    memcpy(joined, cookie->carry, n);
    const size_t letter = may_take_a_mark(paging, static_cast<char>(joined[0])) ? 1 : 0;
    const bool lead_of_a_mark = length > 0 && (static_cast<unsigned char>(text[0]) == 0xCC ||
                                               static_cast<unsigned char>(text[0]) == 0xCD);
    if (letter == 1 && n == 1 && lead_of_a_mark &&
        (length == 1 || may_begin_combining_mark(static_cast<unsigned char>(text[0]),
                                                 static_cast<unsigned char>(text[1])))) {
      joined[n++] = static_cast<unsigned char>(text[start++]);
    }
    if (n > letter) {
      Utf8Step step = utf8_step(joined + letter, n - letter);
      while (step.kind == Utf8Kind::kIncomplete && start < length && n < kUtf8Max) {
        joined[n++] = static_cast<unsigned char>(text[start++]);
        step = utf8_step(joined + letter, n - letter);
      }
      if (step.kind == Utf8Kind::kIncomplete) {
        memcpy(cookie->carry, joined, n);
        cookie->carry_length = static_cast<uint8_t>(n);
        return;
      }
      // An invalid sequence ends before the byte that broke it: that byte is the text's again.
      start -= n - letter - step.length;
      n = letter + step.length;
    }
    cookie->carry_length = 0;
    paging_write(paging, reinterpret_cast<const char*>(joined), n, TextCharset::kUtf8);
  }
  size_t whole = start + whole_utf8_length(text + start, length - start);
  // A letter at the end, or before the start of a mark there, waits for the next piece.
  if (whole > start && may_take_a_mark(paging, text[whole - 1]) &&
      (whole == length ||
       (length - whole == 1 && (static_cast<unsigned char>(text[whole]) == 0xCC ||
                                static_cast<unsigned char>(text[whole]) == 0xCD)))) {
    --whole;
  }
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
