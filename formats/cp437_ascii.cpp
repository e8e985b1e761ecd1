#include "formats/cp437_ascii.h"

#include <cstring>

namespace {

// Indexed by byte - 0x80, sixteen entries a row.
constexpr const char* kStandIns[128] = {
    // 0x80: C-cedilla, u-umlaut, e-acute, a-circumflex ... A-ring
    "C", "u", "e", "a", "a", "a", "a", "c", "e", "e", "e", "i", "i", "i", "A", "A",
    // 0x90: E-acute, ae, AE, o-circumflex ... cent, pound, yen, peseta, florin
    "E", "ae", "AE", "o", "o", "o", "u", "u", "y", "O", "U", "c", "L", "Y", "Pts", "f",
    // 0xA0: a-acute ... n-tilde, ordinals, inverted ?, not signs, fractions, inverted !, guillemets
    "a", "i", "o", "u", "n", "N", "a", "o", "?", "-", "-", "1/2", "1/4", "!", "<<", ">>",
    // 0xB0: three shades, then box drawing
    "#", "#", "#", "|", "+", "+", "+", "+", "+", "+", "|", "+", "+", "+", "+", "+",
    // 0xC0: box drawing
    "+", "+", "+", "+", "-", "+", "+", "+", "+", "+", "+", "+", "+", "-", "+", "+",
    // 0xD0: box drawing, then the full and half blocks
    "+", "+", "+", "+", "+", "+", "+", "+", "+", "+", "+", "#", "#", "#", "#", "#",
    // 0xE0: Greek letters (0xE1 is the sharp s), infinity, intersection
    "a", "ss", "G", "pi", "S", "s", "u", "t", "F", "Th", "O", "d", "?", "f", "e", "?",
    // 0xF0: identical to, plus-minus, >=, <=, integral halves, division, almost equal,
    // degree, two middle dots, square root, superscript n and 2, square, no-break space
    "=", "+-", ">=", "<=", "?", "?", "/", "~", "o", ".", ".", "?", "n", "2", "#", " ",
};

struct LowTable {
  char bytes[128];
  constexpr LowTable() : bytes() {
    for (int i = 0; i < 128; ++i) bytes[i] = static_cast<char>(i);
  }
};

constexpr LowTable kLow;

}  // namespace

const char* cp437_to_ascii(unsigned char c, size_t* length) {
  if (c < 0x80) {
    *length = 1;
    return &kLow.bytes[c];
  }
  const char* form = kStandIns[c - 0x80];
  *length = strlen(form);
  return form;
}
