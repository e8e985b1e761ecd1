// The host's text services: the C library's string operations in the kit's signatures.
#pragma once

#include <cstdint>

// Copies src, zero included, to dst; returns dst.
char* service_copy_text(char* dst, const char* src);

// Copies at most `count` characters of src to dst and fills the rest of the `count` with
// zeros when src is shorter (strncpy): when src has `count` or more characters, dst is left
// without a zero. Returns dst.
char* service_copy_text_max(char* dst, const char* src, uint16_t count);

// Appends src to the text in dst; returns dst.
char* service_append_text(char* dst, const char* src);

// 0 when a and b are equal, else -1 or 1 with the sign strcmp gives (bytes compared unsigned).
int16_t service_compare_text(const char* a, const char* b);

// The length of text, or 65535 for a longer one.
uint16_t service_text_length(const char* text);
