#include "formats/charset.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <strings.h>

namespace {

const iconv_t kNoIconv = reinterpret_cast<iconv_t>(-1);

struct Utf8Form {
  char bytes[kCp437Utf8Max];
  unsigned char length;
};

// The character each code page 437 byte from 0x80 up stands for, sixteen a row. It is the
// table of the C library's iconv (the host's tests compare the two), held here because
// loading iconv's module costs a run of the door more than the rest of a pick.
constexpr uint16_t kCp437High[128] = {
    // 0x80: accented letters
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    // 0x90: accented letters, ligatures, currency signs
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    // 0xA0: accented letters, ordinals, inverted marks, not signs, fractions, guillemets
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    // 0xB0: shades, box drawing
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    // 0xC0: box drawing
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    // 0xD0: box drawing, blocks
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    // 0xE0: Greek letters (0xE1 the sharp s), infinity, intersection
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    // 0xF0: mathematical signs, degree, dots, square root, superscripts, square, no-break space
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// A code page 437 byte above 0x7F and the character it stands for, sorted by character.
struct Cp437Byte {
  uint32_t code_point;
  unsigned char byte;
};

struct Cp437Table {
  bool built;
  Utf8Form high[128];
  Cp437Byte by_character[128];
};

Cp437Table table;

void build_table() {
  for (size_t i = 0; i < 128; ++i) {
    Utf8Form& form = table.high[i];
    form.length = static_cast<unsigned char>(utf8_encode(kCp437High[i], form.bytes));
    table.by_character[i] = {kCp437High[i], static_cast<unsigned char>(0x80 + i)};
  }
  std::sort(table.by_character, table.by_character + 128,
            [](const Cp437Byte& a, const Cp437Byte& b) { return a.code_point < b.code_point; });
  table.built = true;
}

struct AsciiTable {
  char bytes[128];
  constexpr AsciiTable() : bytes() {
    for (int i = 0; i < 128; ++i) bytes[i] = static_cast<char>(i);
  }
};

constexpr AsciiTable kAscii;

// The near spellings of the punctuation most cookies hold, answered without loading the C
// library's tables; they spell as those do, except that a dash is one '-' whatever its
// length.
struct Spelling {
  uint32_t code_point;
  const char* text;
};
constexpr Spelling kOwnSpellings[] = {
    {0x2010, "-"},   {0x2011, "-"},  {0x2012, "-"},  {0x2013, "-"},  {0x2014, "-"},
    {0x2015, "-"},   {0x2018, "'"},  {0x2019, "'"},  {0x201A, "'"},  {0x201B, "'"},
    {0x201C, "\""},  {0x201D, "\""}, {0x201E, "\""}, {0x201F, "\""}, {0x2026, "..."},
    {0x20AC, "EUR"},
};

// The C library's near spellings (iconv's transliteration) follow the locale in force; they
// are taken under C.UTF-8 whatever locale the sysop runs in.
struct Transliterator {
  bool opened;
  iconv_t cd;
  locale_t locale;
};

Transliterator translit = {false, kNoIconv, static_cast<locale_t>(0)};

size_t transliterate(uint32_t code_point, char* out) {
  if (!translit.opened) {
    translit.opened = true;
    translit.cd = iconv_open("CP437//TRANSLIT", "UTF-8");
    translit.locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  }
  if (translit.cd == kNoIconv) return 0;
  char in[kUtf8Max];
  size_t in_left = utf8_encode(code_point, in);
  char* in_ptr = in;
  char spelt[32];
  char* out_ptr = spelt;
  size_t out_left = sizeof spelt;
  const locale_t before =
      translit.locale != static_cast<locale_t>(0) ? uselocale(translit.locale) : nullptr;
  const size_t done = iconv(translit.cd, &in_ptr, &in_left, &out_ptr, &out_left);
  iconv(translit.cd, nullptr, nullptr, &out_ptr, &out_left);
  iconv(translit.cd, nullptr, nullptr, nullptr, nullptr);
  if (before != nullptr) uselocale(before);
  const size_t length = sizeof spelt - out_left;
  if (done == static_cast<size_t>(-1) || in_left != 0 || length == 0 ||
      length > kCp437SpellingMax) {
    return 0;
  }
  memcpy(out, spelt, length);
  return length;
}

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

bool locale_is_cp437() {
  const char* codeset = nl_langinfo(CODESET);
  if (codeset == nullptr) return false;
  return strcasecmp(codeset, "CP437") == 0 || strcasecmp(codeset, "IBM437") == 0 ||
         strcasecmp(codeset, "437") == 0;
}

const char* locale_name_for_characters() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* name = getenv(variable);
    if (name != nullptr && *name != '\0') return name;
  }
  return nullptr;
}

bool charset_named_by_locale(const char* name, Charset* charset) {
  if (name == nullptr || *name == '\0' || strcmp(name, "C") == 0 || strcmp(name, "POSIX") == 0) {
    *charset = Charset::kAscii;
    return true;
  }
  // The character set stands after the dot and before any modifier ("@euro").
  const char* dot = strchr(name, '.');
  if (dot == nullptr) return false;
  const char* codeset = dot + 1;
  const size_t length = strcspn(codeset, "@");
  for (const char* utf8 : {"UTF-8", "utf8"}) {
    if (length == strlen(utf8) && strncasecmp(codeset, utf8, length) == 0) {
      *charset = Charset::kUtf8;
      return true;
    }
  }
  return false;
}

Charset locale_charset() {
  Charset charset = Charset::kAscii;
  if (charset_named_by_locale(locale_name_for_characters(), &charset)) return charset;
  setlocale(LC_CTYPE, "");
  if (locale_is_utf8()) return Charset::kUtf8;
  if (locale_is_cp437()) return Charset::kCp437;
  return Charset::kAscii;
}

namespace {

// The bytes a well-formed sequence may continue with after its first byte `lead`, and how
// many follow; 0 continuation bytes for a byte no sequence starts with.
struct LeadRule {
  uint8_t needed;
  unsigned char low;
  unsigned char high;
};

LeadRule lead_rule(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {1, 0x80, 0xBF};
  if (lead == 0xE0) return {2, 0xA0, 0xBF};
  if (lead == 0xED) return {2, 0x80, 0x9F};  // no surrogates
  if (lead >= 0xE1 && lead <= 0xEF) return {2, 0x80, 0xBF};
  if (lead == 0xF0) return {3, 0x90, 0xBF};
  if (lead == 0xF4) return {3, 0x80, 0x8F};  // nothing past U+10FFFF
  if (lead >= 0xF1 && lead <= 0xF3) return {3, 0x80, 0xBF};
  return {0, 0, 0};
}

}  // namespace

Utf8Step utf8_step(const unsigned char* bytes, size_t length) {
  const unsigned char lead = bytes[0];
  if (lead < 0x80) return {Utf8Kind::kValid, 1, lead};
  const LeadRule rule = lead_rule(lead);
  if (rule.needed == 0) return {Utf8Kind::kInvalid, 1, 0};
  uint32_t code_point = lead & (0x3F >> rule.needed);
  for (uint8_t k = 1; k <= rule.needed; ++k) {
    if (k >= length) return {Utf8Kind::kIncomplete, k, 0};
    const unsigned char c = bytes[k];
    const unsigned char low = k == 1 ? rule.low : 0x80;
    const unsigned char high = k == 1 ? rule.high : 0xBF;
    if (c < low || c > high) return {Utf8Kind::kInvalid, k, 0};
    code_point = code_point << 6 | (c & 0x3F);
  }
  return {Utf8Kind::kValid, static_cast<uint8_t>(rule.needed + 1), code_point};
}

size_t utf8_encode(uint32_t code_point, char* out) {
  if (code_point < 0x80) {
    out[0] = static_cast<char>(code_point);
    return 1;
  }
  if (code_point < 0x800) {
    out[0] = static_cast<char>(0xC0 | code_point >> 6);
    out[1] = static_cast<char>(0x80 | (code_point & 0x3F));
    return 2;
  }
  if (code_point < 0x10000) {
    out[0] = static_cast<char>(0xE0 | code_point >> 12);
    out[1] = static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
    out[2] = static_cast<char>(0x80 | (code_point & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | code_point >> 18);
  out[1] = static_cast<char>(0x80 | (code_point >> 12 & 0x3F));
  out[2] = static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
  out[3] = static_cast<char>(0x80 | (code_point & 0x3F));
  return 4;
}

void utf8_check_init(Utf8Check* check) { *check = Utf8Check{}; }

void utf8_check_add(Utf8Check* check, const unsigned char* bytes, size_t length) {
  for (size_t i = 0; i < length && !check->invalid; ++i) {
    // Between characters, ASCII is passed over eight bytes at a time.
    if (check->needed == 0) {
      uint64_t word;
      while (length - i >= sizeof word) {
        memcpy(&word, bytes + i, sizeof word);
        if ((word & 0x8080808080808080ull) != 0) break;
        i += sizeof word;
      }
      if (i == length) return;
    }
    const unsigned char c = bytes[i];
    if (check->needed > 0) {
      if (c < check->low || c > check->high) {
        check->invalid = true;
        return;
      }
      check->low = 0x80;
      check->high = 0xBF;
      if (--check->needed == 0) check->multibyte = true;
      continue;
    }
    if (c < 0x80) continue;
    const LeadRule rule = lead_rule(c);
    if (rule.needed == 0) {
      check->invalid = true;
      return;
    }
    check->needed = rule.needed;
    check->low = rule.low;
    check->high = rule.high;
  }
}

bool utf8_check_is_utf8(const Utf8Check* check, bool cut) {
  if (check->invalid || (check->needed > 0 && !cut)) return false;
  // A cut-off first character still shows that the cookie speaks UTF-8.
  return check->multibyte || check->needed > 0;
}

namespace {

// A letter and a combining mark that compose to a character of code page 437.
struct Composition {
  char base;
  uint16_t mark;
  uint16_t composed;
};

constexpr uint16_t kGrave = 0x0300, kAcute = 0x0301, kCircumflex = 0x0302, kTilde = 0x0303;
constexpr uint16_t kDiaeresis = 0x0308, kRingAbove = 0x030A, kCedilla = 0x0327;

constexpr Composition kCompositions[] = {
    {'A', kDiaeresis, 0x00C4}, {'A', kRingAbove, 0x00C5}, {'C', kCedilla, 0x00C7},
    {'E', kAcute, 0x00C9},     {'N', kTilde, 0x00D1},     {'O', kDiaeresis, 0x00D6},
    {'U', kDiaeresis, 0x00DC}, {'a', kGrave, 0x00E0},     {'a', kAcute, 0x00E1},
    {'a', kCircumflex, 0x00E2}, {'a', kDiaeresis, 0x00E4}, {'a', kRingAbove, 0x00E5},
    {'c', kCedilla, 0x00E7},   {'e', kGrave, 0x00E8},     {'e', kAcute, 0x00E9},
    {'e', kCircumflex, 0x00EA}, {'e', kDiaeresis, 0x00EB}, {'i', kGrave, 0x00EC},
    {'i', kAcute, 0x00ED},     {'i', kCircumflex, 0x00EE}, {'i', kDiaeresis, 0x00EF},
    {'n', kTilde, 0x00F1},     {'o', kGrave, 0x00F2},     {'o', kAcute, 0x00F3},
    {'o', kCircumflex, 0x00F4}, {'o', kDiaeresis, 0x00F6}, {'u', kGrave, 0x00F9},
    {'u', kAcute, 0x00FA},     {'u', kCircumflex, 0x00FB}, {'u', kDiaeresis, 0x00FC},
    {'y', kDiaeresis, 0x00FF},
};

}  // namespace

uint32_t cp437_composition(uint32_t base, uint32_t mark) {
  if (base >= 0x80 || mark < kGrave || mark > 0x036F) return 0;
  for (const Composition& c : kCompositions) {
    if (static_cast<uint32_t>(c.base) == base && c.mark == mark) return c.composed;
  }
  return 0;
}

size_t unicode_to_cp437(uint32_t code_point, char* out) {
  if (code_point < 0x80) {
    out[0] = static_cast<char>(code_point);
    return 1;
  }
  if (!table.built) build_table();
  size_t low = 0;
  size_t high = 128;
  while (low < high) {
    const size_t middle = (low + high) / 2;
    const Cp437Byte& entry = table.by_character[middle];
    if (entry.code_point == code_point) {
      out[0] = static_cast<char>(entry.byte);
      return 1;
    }
    if (entry.code_point < code_point) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  for (const Spelling& own : kOwnSpellings) {
    if (own.code_point != code_point) continue;
    const size_t length = strlen(own.text);
    memcpy(out, own.text, length);
    return length;
  }
  const size_t length = transliterate(code_point, out);
  if (length > 0) return length;
  out[0] = '?';
  return 1;
}
