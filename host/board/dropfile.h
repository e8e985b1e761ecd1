// Drop files: what a bulletin-board system tells a door about its caller before it starts it.
//
// The formats are text, one value a line, lines ending in CR LF or LF; a Ctrl-Z (0x1A)
// ends the data, a UTF-8 byte order mark before the first line is passed over, and values are
// taken without the spaces or tabs around them. Lines count from 1; the first tells the format,
// but for DORINFO1.DEF, told by its name.
//
// DOOR.SYS: the first line names the caller's port as "COMn:" or "COMn" (COM0 for a local
// caller), any case; at least 21 lines.
//   line 10  the caller's full name
//   line 15  the caller's security level
//   line 19  minutes left for this call
//   line 20  the graphics mode: GR (ANSI graphics), NG (no graphics), 7E (7-bit ASCII)
//   line 21  the caller's page length in rows (0: no paging)
//   line 26  the caller's user number (the record in the board's user file), when the file
//            has that many lines
//   line 36  the caller's alias, when the file has that many lines
// DOOR32.SYS: the first line is the comm type alone, 0 (local), 1 (serial) or 2 (telnet);
// 11 lines or more; lines past the 11th (the node number) are not looked at.
//   line 5   the caller's user number (the record in the board's user file)
//   line 6   the caller's real name
//   line 7   the caller's handle
//   line 8   the caller's security level
//   line 9   minutes left for this call
//   line 10  the emulation: 0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 MaxGraphics, as the number
//            or the word (ASCII, ANSI, AVATAR, RIP, MAXGRAPHICS, any case)
// BBSDEV.DRP: the first line is the format's version, 1.0 (any 1.n is read as 1.0); 19
// lines in UTF-8, of which the host needs the first 12 and reads the 17th when it is there.
// Words are taken in any case.
//   line 2   the comm type: stdio or local (the caller is on the door's standard streams),
//            or socket
//   line 3   for socket, the descriptor of the caller's connection
//   line 4   the caller's alias; line 5 a key that names the caller for good
//   line 6   the screen's width, 1 to 32767; line 7 its height, the page, 0 to 32767
//   line 8   Y when the caller's terminal takes ANSI, N when not
//   line 11  the logoff time, RFC 3339 (2026-12-25T18:30:00Z; an offset from UTC and
//            fractions of a second are read too, a space may stand for the T)
//   line 12  the caller's character set, an IANA name: IBM437 (or CP437, 437), UTF-8,
//            US-ASCII (or ANSI_X3.4-1968)
//   line 17  the caller's access level, a number or "sysop" (above every number)
//   lines 9, 10, 13 to 16, 18 and 19 (RIP, CTerm version, language, board software, board
//   name, sysop, node, local display) are not looked at.
//
// DORINFO1.DEF (DORINFOn.DEF for node n): told by its name, since its first line is the
// board's name; 12 lines or more, of which the host needs three. It tells no page length.
//   line 4   the caller's port, "COMn:" or "COMn" (COM0 for a local caller)
//   lines 7 and 8  the caller's first and last name
//   line 10  the graphics mode: 0 ASCII, 1 ANSI, 2 Avatar, 3 ANSI and Avatar
//   line 11  the caller's security level
//   line 12  minutes left for this call
//
// DOOR.SYS's, DOOR32.SYS's and DORINFO1.DEF's time left of 0, or of more than 32767, tells no
// limit (kNoTimeLimit): boards write such values for callers whose time is not counted or as
// placeholders (and WWIV's DOOR32.SYS counts seconds there, not minutes). BBSDEV.DRP's logoff
// time is an instant, however near or past.
//
// A file whose first line is none of these, and not named DORINFO1.DEF, is no drop file.
// Other lines (DOOR.SYS line 14 holds the caller's password) are never looked at. A security
// level that is no number is taken for one not known.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "host/caller/output.h"
#include "host/draw/rated.h"

// The largest drop file read; real ones hold well under 2 KiB.
inline constexpr size_t kLargestDropFile = 16 * 1024;
// A caller's name as kept, zero included; longer names are cut.
inline constexpr size_t kDropFileNameSize = 64;

enum class DropFileKind : uint8_t { kDoorSys, kDoor32Sys, kBbsdevDrp, kDorinfoDef };

// A time left that tells no limit: the prompts wait as without a drop file.
inline constexpr int32_t kNoTimeLimit = -1;
// The longest time left, in minutes, that a drop file is taken to mean.
inline constexpr int32_t kLongestTimeLeft = 32767;

// The environment variable in which a board that writes BBSDEV.DRP names its path.
inline constexpr char kBbsdevDrpVariable[] = "BBSDEV_DRP";

struct DropFile {
  DropFileKind kind;
  bool ascii_only;       // 7E, emulation 0 or US-ASCII: the caller's terminal shows 7-bit
                         // ASCII only
  bool no_ansi;          // NG, 7E, emulation 0, ANSI N or US-ASCII: the caller's terminal
                         // takes no ANSI
  bool lines_given;      // DOOR.SYS and BBSDEV.DRP tell the page length; DOOR32.SYS does not
  int32_t lines;         // the page length, when lines_given
  bool columns_given;    // BBSDEV.DRP tells the screen's width
  int32_t columns;       // the width, when columns_given
  bool charset_given;    // BBSDEV.DRP tells the caller's character set
  Charset charset;       // the character set, when charset_given
  int32_t socket_fd;     // BBSDEV.DRP comm type socket: the caller's connection; else -1
  int32_t minutes_left;  // whole minutes left for this call, or kNoTimeLimit
  int64_t logoff;        // BBSDEV.DRP: the logoff time, seconds since 1970 in UTC, at which
                         // the call ends to the second; else 0
  // The caller's names, key and user number, which name the caller's own deck (a keyed hash
  // of one of them, host/draw/caller.h): shown nowhere, never logged.
  char real_name[kDropFileNameSize];
  char alias[kDropFileNameSize];
  char user_key[kDropFileNameSize];      // BBSDEV.DRP
  char user_number[kDropFileNameSize];   // DOOR.SYS, DOOR32.SYS; empty when the line is not
                                         // there
  int user_number_line;                  // its line: 26, 5, or 0 for BBSDEV.DRP
  CallerLevel level;                     // the security level, known or not
};

// Parses `length` bytes of drop-file text. Returns false with `message` filled (the line at
// fault, missing or malformed, and what it should hold, never its text) when the text is
// neither format or a value the host uses is missing or malformed.
// BBSDEV.DRP's logoff time counts from the present time.
bool parse_drop_file(const char* text, size_t length, DropFile* drop, char* message,
                     size_t message_size);

// As parse_drop_file, with the present time `now` (the logoff time of BBSDEV.DRP counts
// from it).
bool parse_drop_file_at(const char* text, size_t length, time_t now, DropFile* drop,
                        char* message, size_t message_size);

// Whether the last component of `path` is DORINFO1.DEF's name, DORINFOn.DEF, in any case.
bool is_dorinfo_name(const char* path);

// As parse_drop_file_at, for the text of the file at `path`: a DORINFO1.DEF is told by its
// name, the other formats by their first line.
bool parse_named_drop_file_at(const char* path, const char* text, size_t length, time_t now,
                              DropFile* drop, char* message, size_t message_size);

// Writes into out the drop file that `given` names: a file, its name matched without regard
// to case when it is not found as written; or a directory (the node's), in which
// BBSDEV.DRP, DOOR32.SYS, DOOR.SYS and DORINFO1.DEF are looked for in that order without
// regard to case.
// A name there that leads to no regular file (a dangling link, a directory, a FIFO) is
// passed over, with a note (host_note) that says so. Returns false with `message` filled
// when a directory holds none that is usable or the path does not fit.
bool find_drop_file(const char* given, char* out, size_t out_size, char* message,
                    size_t message_size);

// Reads and parses the drop file at `path`, as find_drop_file found it. Returns false with
// `message` filled, naming the file, when it cannot be read, is no regular file (a FIFO or
// device is refused without waiting for it), is larger than kLargestDropFile, or does not
// parse.
bool read_found_drop_file(const char* path, DropFile* drop, char* message,
                          size_t message_size);

// Finds (find_drop_file) and reads (read_found_drop_file) the drop file that `given` names.
bool read_drop_file(const char* given, DropFile* drop, char* message, size_t message_size);

// The drop file the board names in the environment (BBSDEV_DRP), or null when it names none.
const char* drop_file_from_environment();

// How long a prompt waits for a key when the caller has `minutes_left`: the minutes left,
// but never more than `longest_ms`, which kNoTimeLimit gets.
int prompt_timeout_for(int32_t minutes_left, int longest_ms);
