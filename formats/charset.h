// Code page 437, the character set of every text of the system, and its UTF-8 forms.
#pragma once

#include <cstddef>

// Longest UTF-8 form of one code page 437 byte.
inline constexpr size_t kCp437Utf8Max = 4;

// The UTF-8 form of the code page 437 byte `c`, its length stored in *length. Bytes below
// 0x80 (control bytes included) stand for themselves. The table is built once, with iconv,
// on the first call; a byte iconv cannot convert stands for itself.
const char* cp437_to_utf8(unsigned char c, size_t* length);

// True when the character set of the current locale (after setlocale) is UTF-8.
bool locale_is_utf8();
