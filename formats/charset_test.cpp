#include "formats/charset.h"

#include <gtest/gtest.h>

#include <iconv.h>
#include <string>
#include <tuple>

TEST(Cp437, Utf8Forms) {
  struct Case {
    unsigned char byte;
    const char* utf8;
  } cases[] = {
      {0x41, "A"},
      {0x1B, "\x1B"},               // control bytes pass through
      {0xE1, "\xC3\x9F"},           // drawn as a sharp s / beta
      {0x82, "\xC3\xA9"},           // e acute
      {0xC4, "\xE2\x94\x80"},       // box drawing
      {0xFF, "\xC2\xA0"},           // no-break space
  };
  for (const Case& c : cases) {
    size_t n = 0;
    const char* form = cp437_to_utf8(c.byte, &n);
    EXPECT_EQ(std::string(form, n), c.utf8) << static_cast<int>(c.byte);
  }
}

namespace {

const unsigned char* bytes_of(const std::string& text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

bool says_utf8(const std::string& cookie, bool cut = false) {
  Utf8Check check;
  utf8_check_init(&check);
  utf8_check_add(&check, bytes_of(cookie), cookie.size());
  return utf8_check_is_utf8(&check, cut);
}

}  // namespace

TEST(CookieCharset, Utf8OnlyWhenValidThroughoutWithAWideCharacter) {
  struct Row {
    std::string cookie;
    bool utf8;
    const char* what;
  } rows[] = {
      {"Caf\xC3\xA9 au lait \xE2\x80\x94 na\xC3\xAFve\n", true, "UTF-8 letters and a dash"},
      {"\xF0\x9F\x98\x80\n", true, "a four-byte character"},
      {"Plain text.\n", false, "ASCII alone is code page 437's as much as UTF-8's"},
      {"", false, "nothing"},
      {"\xDA\xC4\xC4\xBF\n\xB3 Hi \xB3\n\xC0\xC4\xC4\xD9\n", false, "a code page 437 box"},
      {"\xB0\xB1\xB2\xDB\xDC\xDD\xDE\xDF\n", false, "shades and blocks"},
      {"Caf\x82 na\x8Bve \xE1\n", false, "code page 437 letters"},
      {"\xDA\xC4\xBF\n\xC4\xBF\n\xC0\xC4\xD9\n", false, "a box with the line C4 BF alone"},
      {"\xC4\xBF\n", true, "C4 BF alone is valid UTF-8: U+013F"},
      {"caf\xC3\xA9 caf\x82\n", false, "valid and invalid mixed"},
      {"\xC0\x80", false, "an overlong form"},
      {"\xE0\x80\xAF", false, "an overlong three-byte form"},
      {"\xED\xA0\x80", false, "a surrogate"},
      {"\xF4\x90\x80\x80", false, "past U+10FFFF"},
      {"\xF5\x80\x80\x80", false, "a byte no sequence starts with"},
      {"caf\xC3", false, "a character the end of the cookie cuts"},
      // Long runs of ASCII, before and after the character that decides.
      {"More than eight bytes of ASCII, then caf\xC3\xA9 and more ASCII after it\n", true,
       "a letter of UTF-8 amid long ASCII"},
      {"More than eight bytes of ASCII, then caf\x82 and more ASCII after it\n", false,
       "a letter of code page 437 amid long ASCII"},
      {"More than eight bytes of ASCII, then a dash cut off \xE2\x80", false,
       "a character cut off after long ASCII"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(says_utf8(row.cookie), row.utf8) << row.what;
    // Fed in two pieces at any place, the verdict is the same.
    for (size_t cut = 0; cut <= row.cookie.size(); ++cut) {
      Utf8Check check;
      utf8_check_init(&check);
      utf8_check_add(&check, bytes_of(row.cookie), cut);
      utf8_check_add(&check, bytes_of(row.cookie) + cut, row.cookie.size() - cut);
      EXPECT_EQ(utf8_check_is_utf8(&check, false), row.utf8) << row.what << " cut at " << cut;
    }
  }
  // A reading cut off by its bound is no fault of the cookie's.
  EXPECT_TRUE(says_utf8("caf\xC3\xA9 caf\xC3", true));
  EXPECT_FALSE(says_utf8("caf\x82 caf\xC3", true));
}

TEST(CookieCharset, StepsCoverWholeCharactersOrTheLongestBrokenStart) {
  struct Row {
    std::string bytes;
    Utf8Kind kind;
    uint8_t length;
    uint32_t code_point;
    const char* what;
  } rows[] = {
      {"A", Utf8Kind::kValid, 1, 0x41, "ASCII"},
      {"\xC3\xA9x", Utf8Kind::kValid, 2, 0xE9, "two bytes"},
      {"\xE2\x82\xAC", Utf8Kind::kValid, 3, 0x20AC, "three bytes"},
      {"\xF0\x9F\x98\x80", Utf8Kind::kValid, 4, 0x1F600, "four bytes"},
      {"\xE2\x82", Utf8Kind::kIncomplete, 2, 0, "cut off by the end"},
      {"\xE2\x82x", Utf8Kind::kInvalid, 2, 0, "broken by the third byte: two bytes invalid"},
      {"\x80\x80", Utf8Kind::kInvalid, 1, 0, "a continuation byte alone"},
      {"\xC3\xC3\xA9", Utf8Kind::kInvalid, 1, 0, "a lead byte before another"},
  };
  for (const Row& row : rows) {
    const Utf8Step step = utf8_step(bytes_of(row.bytes), row.bytes.size());
    EXPECT_EQ(step.kind, row.kind) << row.what;
    EXPECT_EQ(step.length, row.length) << row.what;
    if (row.kind == Utf8Kind::kValid) {
      EXPECT_EQ(step.code_point, row.code_point) << row.what;
      char form[kUtf8Max];
      EXPECT_EQ(std::string(form, utf8_encode(step.code_point, form)),
                row.bytes.substr(0, row.length))
          << row.what;
    }
  }
}

TEST(CookieCharset, Cp437SpellingOfAnyCharacter) {
  struct Row {
    uint32_t code_point;
    const char* cp437;
    const char* what;
  } rows[] = {
      {0xE9, "\x82", "e acute"},
      {0xE8, "\x8A", "e grave"},
      {0xFB, "\x96", "u circumflex"},
      {0xEF, "\x8B", "i diaeresis"},
      {0xBD, "\xAB", "one half"},
      {0xDF, "\xE1", "sharp s"},
      {0x2500, "\xC4", "box drawing"},
      {0x2591, "\xB0", "light shade"},
      {0x2588, "\xDB", "full block"},
      {0xA0, "\xFF", "no-break space"},
      {0x2014, "-", "em dash"},
      {0x2013, "-", "en dash"},
      {0x201C, "\"", "left double quote"},
      {0x201D, "\"", "right double quote"},
      {0x2018, "'", "left single quote"},
      {0x2019, "'", "right single quote"},
      {0x2026, "...", "ellipsis"},
      {0x20AC, "EUR", "euro sign"},
      {0x2603, "?", "a snowman has no spelling"},
      {0x4E2D, "?", "nor a CJK character"},
      {kReplacementCharacter, "?", "the replacement character"},
  };
  for (const Row& row : rows) {
    char out[kCp437SpellingMax];
    EXPECT_EQ(std::string(out, unicode_to_cp437(row.code_point, out)), row.cp437) << row.what;
  }
}

// Each composition gives a character code page 437 shows as one byte; what composes to
// nothing it has, or is no letter and mark, gives 0.
TEST(Cp437, CompositionsAreOfItsAccentedLetters) {
  struct Row {
    uint32_t base, mark, composed;
  } rows[] = {
      {'e', 0x0308, 0x00EB}, {'e', 0x0301, 0x00E9}, {'C', 0x0327, 0x00C7},
      {'A', 0x030A, 0x00C5}, {'n', 0x0303, 0x00F1}, {'y', 0x0308, 0x00FF},
      {'o', 0x030B, 0},  // o with a double acute: not in code page 437
      {'E', 0x0308, 0},  // nor E with a diaeresis
      {'x', 0x0308, 0},  {0x00E9, 0x0308, 0}, {'e', 'e', 0}, {'e', 0x0370, 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(cp437_composition(row.base, row.mark), row.composed)
        << std::hex << row.base << " " << row.mark;
  }
  // Every letter and mark: whatever composes is one byte of code page 437 above 0x7F.
  int compositions = 0;
  for (uint32_t base = 'A'; base <= 'z'; ++base) {
    for (uint32_t mark = 0x0300; mark <= 0x036F; ++mark) {
      const uint32_t composed = cp437_composition(base, mark);
      if (composed == 0) continue;
      ++compositions;
      char out[kCp437SpellingMax];
      ASSERT_EQ(unicode_to_cp437(composed, out), 1u) << std::hex << composed;
      EXPECT_GE(static_cast<unsigned char>(out[0]), 0x80) << std::hex << composed;
    }
  }
  EXPECT_EQ(compositions, 31);
  for (const auto& [lead, next, begins] :
       {std::tuple{0xCC, 0x80, true}, {0xCD, 0xAF, true}, {0xCD, 0xB0, false},
        {0xCB, 0xBF, false}, {0xCC, 0x41, false}}) {
    EXPECT_EQ(may_begin_combining_mark(static_cast<unsigned char>(lead),
                                       static_cast<unsigned char>(next)),
              begins) << std::hex << lead << " " << next;
  }
}

TEST(Cp437, TheTableIsTheCLibrarys) {
  iconv_t cd = iconv_open("UTF-8", "CP437");
  if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no CP437 in the C library's iconv";
  for (int c = 0x80; c <= 0xFF; ++c) {
    char in = static_cast<char>(c);
    char* in_ptr = &in;
    size_t in_left = 1;
    char out[8];
    char* out_ptr = out;
    size_t out_left = sizeof out;
    ASSERT_NE(iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left), static_cast<size_t>(-1)) << c;
    size_t n = 0;
    const char* form = cp437_to_utf8(static_cast<unsigned char>(c), &n);
    EXPECT_EQ(std::string(form, n), std::string(out, sizeof out - out_left)) << std::hex << c;
    // And back: each character's byte.
    const Utf8Step step = utf8_step(reinterpret_cast<const unsigned char*>(form), n);
    char back[kCp437SpellingMax];
    EXPECT_EQ(std::string(back, unicode_to_cp437(step.code_point, back)),
              std::string(1, static_cast<char>(c)))
        << std::hex << c;
  }
  iconv_close(cd);
}

// What a locale's name tells of its character set without the locale: only UTF-8, spelled
// as the C library takes it, and the C locale's ASCII; every other name is left to the
// locale itself.
TEST(LocaleCharset, NamesThatTellTheirCharacterSet) {
  struct Case {
    const char* name;
    bool told;
    Charset charset;
  } cases[] = {
      {nullptr, true, Charset::kAscii},
      {"", true, Charset::kAscii},
      {"C", true, Charset::kAscii},
      {"POSIX", true, Charset::kAscii},
      {"C.UTF-8", true, Charset::kUtf8},
      {"en_US.utf8", true, Charset::kUtf8},
      {"de_DE.Utf-8@euro", true, Charset::kUtf8},
      {"xx_YY.UTF-8", true, Charset::kUtf8},  // installed nowhere
      {"en_US", false, Charset::kAscii},       // its default character set is the locale's
      {"de_DE@euro", false, Charset::kAscii},
      {"en_US.ISO-8859-1", false, Charset::kAscii},
      {"en_US.CP437", false, Charset::kAscii},
      {"en_US.utf8x", false, Charset::kAscii},
      {"en_US.", false, Charset::kAscii},
      {"C.UTF-8/../x", false, Charset::kAscii},
  };
  for (const Case& c : cases) {
    Charset charset = Charset::kAscii;
    SCOPED_TRACE(c.name != nullptr ? c.name : "null");
    EXPECT_EQ(charset_named_by_locale(c.name, &charset), c.told);
    if (c.told) {
      EXPECT_EQ(charset, c.charset);
    }
  }
}
