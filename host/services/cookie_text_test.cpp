#include "host/services/cookie_text.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "testing/e2e_support.h"

namespace {

// Writes the cookie text `text` in two pieces cut at `cut`, as a cookie of `cookie_charset`,
// to a caller of `charset`, and returns what the caller got.
std::string write_in_pieces(const std::string& text, size_t cut, CookieCharset cookie_charset,
                            Charset charset, bool telnet = false) {
  int p[2];
  if (pipe(p) != 0) return "pipe failed";
  static Output out;
  static Keyboard keys;
  static Paging paging;
  static CookieText cookie;
  output_init(&out, p[1], charset, false);
  if (telnet) output_use_telnet(&out);
  paging_init(&paging, &out, &keys, 0);
  cookie_text_init(&cookie, cookie_charset);
  write_cookie_text(&cookie, &paging, text.data(), cut);
  write_cookie_text(&cookie, &paging, text.data() + cut, text.size() - cut);
  end_cookie_text(&cookie, &paging);
  output_flush(&out);
  close(p[1]);
  std::string got;
  read_to_end(p[0], &got);
  close(p[0]);
  return got;
}

TEST(CookieText, CharactersCutBetweenPiecesComeOutWhole) {
  // Two-, three- and four-byte characters, a sequence broken by a space, and one the end of
  // the cookie cuts.
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 \xE2\x82 x\xF0\x9F";
  struct Row {
    Charset charset;
    std::string want;
  } rows[] = {
      {Charset::kUtf8, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 \xEF\xBF\xBD x\xEF\xBF\xBD"},
      {Charset::kCp437, "a\x82" "EUR? ? x?"},
      {Charset::kAscii, "aeEUR? ? x?"},
  };
  for (const Row& row : rows) {
    for (size_t cut = 0; cut <= text.size(); ++cut) {
      EXPECT_EQ(write_in_pieces(text, cut, CookieCharset::kUtf8, row.charset), row.want)
          << static_cast<int>(row.charset) << " cut at " << cut;
    }
  }
}

// A decomposed letter (e and U+0308) reaches a caller without UTF-8 as the precomposed one
// does, composed first, wherever a piece boundary falls; a UTF-8 caller gets it as written.
TEST(CookieText, DecomposedLettersMeetCp437AndAsciiCallersComposed) {
  // Zoe with a diaeresis decomposed and na-i-ve precomposed, an e with an acute decomposed, an
  // N with a tilde, a mark that composes to nothing code page 437 has, a mark after a space,
  // two marks on one letter, and a letter the cookie ends with.
  const std::string text =
      "Zoe\xCC\x88 na\xC3\xAFve e\xCC\x81 N\xCC\x83 x\xCC\x88 \xCC\x81 a\xCC\x88\xCC\x81 y";
  struct Row {
    Charset charset;
    std::string want;
  } rows[] = {
      {Charset::kUtf8, text},
      {Charset::kCp437, "Zo\x89 na\x8Bve \x82 \xA5 x? ? \x84? y"},
      {Charset::kAscii, "Zoe naive e N x? ? a? y"},
  };
  for (const Row& row : rows) {
    for (size_t cut = 0; cut <= text.size(); ++cut) {
      EXPECT_EQ(write_in_pieces(text, cut, CookieCharset::kUtf8, row.charset), row.want)
          << static_cast<int>(row.charset) << " cut at " << cut;
    }
  }
  // Code page 437 cookies hold no combining marks: their letters pass as ever.
  EXPECT_EQ(write_in_pieces("Zoe\xCC\x88", 3, CookieCharset::kCp437, Charset::kCp437),
            "Zoe\xCC\x88");
}

TEST(CookieText, TelnetDoublesTheByte0xFFOfANoBreakSpace) {
  // U+00A0 is code page 437's 0xFF, which telnet sends twice; a UTF-8 caller gets C2 A0.
  const std::string text = "a\xC2\xA0" "b\n";
  EXPECT_EQ(write_in_pieces(text, 2, CookieCharset::kUtf8, Charset::kCp437, true),
            "a\xFF\xFF" "b\r\n");
  EXPECT_EQ(write_in_pieces(text, 2, CookieCharset::kUtf8, Charset::kUtf8, true),
            "a\xC2\xA0" "b\r\n");
}

TEST(CookieText, Cp437CookiesAreTranslatedAsBefore) {
  const std::string text = "Caf\x82 \xC9\xCD\xBB";
  EXPECT_EQ(write_in_pieces(text, 4, CookieCharset::kCp437, Charset::kUtf8),
            "Caf\xC3\xA9 \xE2\x95\x94\xE2\x95\x90\xE2\x95\x97");
  EXPECT_EQ(write_in_pieces(text, 4, CookieCharset::kCp437, Charset::kCp437), text);
}

}  // namespace
