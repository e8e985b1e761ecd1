// Text from outside shown to a person: the one rule by which both programs show a name or a
// value that came from a file, a directory, the command line or the environment on the
// sysop's terminal and in the log.
//
// Such text is shown as it is, except for what a terminal would take for a command or a line
// of its own: every control byte (0x00 to 0x1F and 0x7F), every C1 control written in UTF-8
// (U+0080 to U+009F, whose 0x9B is the 8-bit CSI) and every byte that is no part of a
// well-formed UTF-8 character is written as "\x" and two lower-case hexadecimal digits. Other
// characters of UTF-8 pass whole, so that a name in UTF-8 reads as the file system holds it,
// and so do printable ASCII bytes, the backslash among them.
#pragma once

#include <cstddef>

// The longest form of one byte of outside text: "\xHH".
inline constexpr size_t kEscapedByteMax = 4;

// Writes the shown form of the `length` bytes at `text` into `out`, at most `capacity` bytes
// and never a character or an escape cut in two, and returns how many bytes of `text` it
// covers; *written receives the bytes written (no zero is added). A caller with little room
// calls again for the rest.
size_t escape_outside_text(const char* text, size_t length, char* out, size_t capacity,
                           size_t* written);

// The shown form of the zero-terminated `text` in `out` (`capacity` bytes, at least 1), zero
// terminated; a form too long for it is cut after its last whole character and ends in "...".
// Returns out.
const char* escape_outside_string(const char* text, char* out, size_t capacity);
