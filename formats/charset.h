// Code page 437, the character set of the system's own texts, and UTF-8, in which today's
// cookie files are also written: the forms of one in the other, and the rule that tells a
// UTF-8 cookie from a code page 437 one.
#pragma once

#include <cstddef>
#include <cstdint>

// A caller's character set: what the caller's terminal shows.
enum class Charset : uint8_t { kCp437, kUtf8, kAscii };

// The character set of the cookies (the text the door prints with the format "%s"): kAuto
// takes each cookie for UTF-8 or code page 437 by its own bytes (utf8_check below).
enum class CookieCharset : uint8_t { kAuto, kCp437, kUtf8 };

// The character set of a text the door writes: code page 437, as every text of the door's
// own, or UTF-8, as a cookie taken for UTF-8.
enum class TextCharset : uint8_t { kCp437, kUtf8 };

// Longest UTF-8 form of one code page 437 byte.
inline constexpr size_t kCp437Utf8Max = 4;
// Longest UTF-8 sequence, and the longest code page 437 spelling of one character.
inline constexpr size_t kUtf8Max = 4;
inline constexpr size_t kCp437SpellingMax = 8;
// The replacement character that stands for an invalid UTF-8 sequence.
inline constexpr uint32_t kReplacementCharacter = 0xFFFD;

// The UTF-8 form of the code page 437 byte `c`, its length stored in *length. Bytes below
// 0x80 (control bytes included) stand for themselves.
const char* cp437_to_utf8(unsigned char c, size_t* length);

// True when the character set of the current locale (after setlocale) is UTF-8.
bool locale_is_utf8();

// The locale that the environment names for characters: LC_ALL, else LC_CTYPE, else LANG,
// the first of them set and not empty, as setlocale takes them; null for none.
const char* locale_name_for_characters();

// What the locale name `name` (null for none) says of its character set, with no locale
// loaded: kAscii for none (or empty), C or POSIX, kUtf8 for a name that says UTF-8 (C.UTF-8,
// de_DE.utf8@euro). False for any other name, whose locale alone tells.
bool charset_named_by_locale(const char* name, Charset* charset);

// The character set of the locale that the environment names for characters. A name that
// says UTF-8 is taken at its word, installed or not: the terminal it describes shows UTF-8
// either way, and loading the locale costs a run more than showing its cookie. Any other
// name is loaded for characters (setlocale) and its character set asked of the C library.
Charset locale_charset();

// True when the character set of the current locale is code page 437.
bool locale_is_cp437();

enum class Utf8Kind : uint8_t {
  kValid,       // a whole, well-formed character
  kInvalid,     // bytes that no character starts with, or a sequence broken off early
  kIncomplete,  // a well-formed start that the end of the bytes cuts off
};

struct Utf8Step {
  Utf8Kind kind;
  uint8_t length;       // bytes the step covers: the character, or the invalid bytes (at
                        // least one: the longest start of a sequence that was well formed)
  uint32_t code_point;  // kValid only
};

// The first step of the `length` bytes at `bytes` (length at least 1).
Utf8Step utf8_step(const unsigned char* bytes, size_t length);

// Writes the UTF-8 form of `code_point` (at most kUtf8Max bytes) to out; returns its length.
size_t utf8_encode(uint32_t code_point, char* out);

// The decision for one cookie, fed in any pieces: the cookie is UTF-8 when its bytes are
// well-formed UTF-8 throughout and hold at least one character of more than one byte; any
// other is code page 437, so that art and letters of code page 437 keep their meaning.
struct Utf8Check {
  uint8_t needed;      // continuation bytes the character under way still needs
  unsigned char low;   // the range its next byte must lie in
  unsigned char high;
  bool invalid;        // a byte broke the rules
  bool multibyte;      // a character of more than one byte was seen
};

void utf8_check_init(Utf8Check* check);
void utf8_check_add(Utf8Check* check, const unsigned char* bytes, size_t length);
// The verdict on what was added. `cut`: the bytes stop before the cookie does (a bound on
// the reading), so a character under way at the end is no fault.
bool utf8_check_is_utf8(const Utf8Check* check, bool cut);

// The character that `base` and the combining mark `mark` after it compose to (as Unicode's
// NFC composes them) when code page 437 has it, else 0: a table of the accented letters of
// code page 437 (U+00C7 to U+00FF, and N and n with a tilde), since the C library's iconv
// composes nothing. Every base of it is an ASCII letter.
uint32_t cp437_composition(uint32_t base, uint32_t mark);

// Whether the UTF-8 bytes `lead`, `next` may begin a combining diacritical mark (U+0300 to
// U+036F), the marks of cp437_composition.
inline bool may_begin_combining_mark(unsigned char lead, unsigned char next) {
  return (lead == 0xCC && next >= 0x80 && next <= 0xBF) ||
         (lead == 0xCD && next >= 0x80 && next <= 0xAF);
}

// The code page 437 spelling of `code_point` in out (up to kCp437SpellingMax bytes, no
// zero): its own byte where code page 437 has one, else a near spelling ("-" for a dash,
// "\"" for curly quotes, "..." for an ellipsis, "EUR" for the euro sign), else "?". Returns
// its length. Code points below 0x80 stand for themselves.
size_t unicode_to_cp437(uint32_t code_point, char* out);
