// The indexer's console: formatted text to standard output, with the program's own code page
// 437 text shown as UTF-8 where the terminal expects it, and outside text shown safely.
#pragma once

#include <cstdio>

// Sends the console to `out` (never closed here) and says whether the format's own bytes from
// 0x80 up are written in their UTF-8 form. Clears the last-byte and error records. Before the
// first call the console writes to stdout, untranslated.
void console_open(FILE* out, bool utf8);

// Sets LC_CTYPE from the environment and opens the console on stdout, in UTF-8 when the
// locale's character set is UTF-8.
void console_open_stdout();

// Writes like printf, for the conversions %s, %.*s, %c, %%, and %d and %u with no length, l,
// ll or (%zu) z. The format's own
// bytes from 0x80 up are code page 437 and are shown in their UTF-8 form when the console is in
// UTF-8. What a conversion of text produces (file names, patterns) is outside text, shown by
// the rule of formats/outside_text.h: its control bytes and broken UTF-8 escaped, so that no
// name can move the cursor, set a title or forge a line. A format too long to translate, or
// one with another conversion (written up to it), counts as a failed write for console_finish.
void console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Ends the output with a line feed unless nothing was written or the last byte written was one,
// and flushes. Returns 0, or -1 if any write since console_open or the flush failed.
int console_finish();
