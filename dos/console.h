// The indexer's console: formatted text to standard output, with the program's own code page
// 437 text shown as UTF-8 where the terminal expects it.
#pragma once

#include <cstdio>

// Sends the console to `out` (never closed here) and says whether the format's own bytes from
// 0x80 up are written in their UTF-8 form. Clears the last-byte and error records. Before the
// first call the console writes to stdout, untranslated.
void console_open(FILE* out, bool utf8);

// Sets LC_CTYPE from the environment and opens the console on stdout, in UTF-8 when the
// locale's character set is UTF-8.
void console_open_stdout();

// Writes like printf. The format's literal bytes from 0x80 up are code page 437 and are
// translated when the console is in UTF-8; what a conversion produces (file names, numbers)
// is written as it is. Supports %% and the conversions d i u o x X c s, with flags, width and
// precision (also '*') and, for the numbers, the length modifiers hh h l ll j z t. Anything
// else (floating point, %p, %n) is written literally with the rest of the format, the
// arguments unused, and counts as a failed write for console_finish.
void console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Ends the output with a line feed unless nothing was written or the last byte written was one,
// and flushes. Returns 0, or -1 if any write since console_open or the flush failed.
int console_finish();
