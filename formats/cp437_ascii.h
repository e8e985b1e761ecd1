// Code page 437 for a caller whose terminal shows 7-bit ASCII only.
//
// Each byte 0x80-0xFF has a short ASCII stand-in: accented letters lose their accent
// (0x82 e-acute becomes "e"), ligatures and the sharp s are spelt out ("ae", "ss"), box
// drawing becomes '+', '-' and '|', shades and blocks become '#', fractions and comparison
// signs are written out ("1/2", ">="), and the remaining symbols become '?'.
#pragma once

#include <cstddef>

// The longest ASCII stand-in of one byte.
inline constexpr size_t kCp437AsciiMax = 3;

// The ASCII stand-in of the code page 437 byte `c` (one to kCp437AsciiMax characters, no
// byte above 0x7F), its length stored in *length. Bytes below 0x80 stand for themselves.
const char* cp437_to_ascii(unsigned char c, size_t* length);
