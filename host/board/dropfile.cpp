/*
 * Turns the text file a board leaves for a door into a DropFile. read_drop_file finds the file and
 * reads it whole; its name (DORINFO1.DEF) or its first line then picks one of four format parsers.
 * Each parser takes values by line number from a table of trimmed lines and stops at the first
 * required line that does not fit, so a DropFile is only to be used after a true return. The table
 * points into the text while the DropFile holds copies, which lets the reader wipe the text as
 * soon as parsing ends.
 */
#include "host/board/dropfile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "formats/cookie_format.h"
#include "host/board/host_log.h"
#include "host/services/dos_path.h"
#include "paths/follow.h"

namespace {

// Lines past this are counted but not kept; no value the host uses lies there.
constexpr size_t kKeptLines = 64;
// Both the number of the last line DOOR32.SYS must have and the line number of the node, which
// parse_door32_sys uses to tell a file that was cut short.
constexpr size_t kDoor32SysLines = 11;
constexpr char kDosEnd = 0x1A;

// A view into the drop file's text, valid only as long as that text. It has no terminating zero,
// so string functions must be given the length.
struct Line {
  const char* text;
  size_t length;
};

// Only the first min(count, kKeptLines) entries of `kept` are set; the rest are uninitialized, so
// reads go through line_at.
struct Lines {
  Line kept[kKeptLines];
  size_t count;  // every line, the empty ones included
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Returns a narrower view and copies nothing. A line of blanks alone comes back with length 0,
// which the parsers treat like a missing line.
Line trimmed(const char* text, size_t length) {
  while (length > 0 && is_blank(*text)) {
    ++text;
    --length;
  }
  while (length > 0 && is_blank(text[length - 1])) --length;
  return Line{text, length};
}

// Must run before any line_at. "A\r\n\r\nB" gives three lines, the second empty, since empty lines
// keep their number; a line feed at the very end starts no further line, and an empty text gives
// count 0.
void split_lines(const char* text, size_t length, Lines* lines) {
  if (has_byte_order_mark(text, length)) {
    text += kByteOrderMarkSize;
    length -= kByteOrderMarkSize;
  }
  // The cut at the Ctrl-Z comes before the splitting, so that whatever follows it is neither kept
  // nor counted as lines.
  const void* dos_end = memchr(text, kDosEnd, length);
  if (dos_end != nullptr) length = static_cast<size_t>(static_cast<const char*>(dos_end) - text);
  lines->count = 0;
  size_t start = 0;
  while (start < length) {
    const void* feed = memchr(text + start, '\n', length - start);
    const size_t end = feed != nullptr ? static_cast<size_t>(static_cast<const char*>(feed) - text)
                                       : length;
    size_t line_length = end - start;
    // The CR is dropped before the blanks are trimmed, so "24 \r\n" gives "24"; in the other order
    // the CR would shield the space before it.
    if (line_length > 0 && text[start + line_length - 1] == '\r') --line_length;
    const Line line = trimmed(text + start, line_length);
    if (lines->count < kKeptLines) lines->kept[lines->count] = line;
    ++lines->count;
    // Without a last line feed `end` equals `length`, and this step past it ends the loop.
    start = end + 1;
  }
}

// Line `number` (from 1) as kept, or an empty line past the kept ones.
Line line_at(const Lines& lines, size_t number) {
  // A line that is not there reads as empty instead of failing. Optional lines such as DOOR.SYS 26
  // and 36 thus need no check of their own, and required ones are refused by the parser of their
  // value.
  if (number == 0 || number > lines.count || number > kKeptLines) return Line{"", 0};
  return lines.kept[number - 1];
}

// The equal lengths make this a match of the whole line: "GRX" is not "GR".
bool equals_ignoring_case(const Line& line, const char* word) {
  return line.length == strlen(word) && strncasecmp(line.text, word, line.length) == 0;
}

// Takes bare digits only, no sign and no inner space, and leaves *out as it was on failure. Both
// bounds are inclusive.
bool parse_number(const Line& line, int32_t lowest, int32_t highest, int32_t* out) {
  // Ten digits are enough for any int32_t and can't overflow the int64_t sum; the range is checked
  // afterwards. Leading zeros count toward the ten.
  if (line.length == 0 || line.length > 10) return false;
  int64_t value = 0;
  for (size_t i = 0; i < line.length; ++i) {
    if (line.text[i] < '0' || line.text[i] > '9') return false;
    value = value * 10 + (line.text[i] - '0');
  }
  if (value < lowest || value > highest) return false;
  *out = static_cast<int32_t>(value);
  return true;
}

// Keeps at most 63 bytes and ends them with a zero. An empty line gives an empty string, which is
// how a name or number the file lacks is told.
void keep_name(const Line& line, char* out) {
  size_t length = line.length < kDropFileNameSize - 1 ? line.length : kDropFileNameSize - 1;
  memcpy(out, line.text, length);
  out[length] = '\0';
}

// A security level, or one not known when the line holds none (parse_caller_level).
void take_level(const Line& line, bool sysop_word, CallerLevel* level) {
  // No result is looked at: a level that can't be read does not make the drop file unusable,
  // unlike the required lines.
  parse_caller_level(line.text, line.length, sysop_word, level);
}

// "COMn:" or "COMn" with one or more digits, any case.
bool is_com_port(const Line& line) {
  size_t digits_end = line.length;
  if (digits_end > 0 && line.text[digits_end - 1] == ':') --digits_end;
  // At least one digit must follow the word: "COM1:" leaves digits_end at 4 and passes, "COM:"
  // leaves 3 and does not.
  if (digits_end < 4 || strncasecmp(line.text, "COM", 3) != 0) return false;
  for (size_t i = 3; i < digits_end; ++i) {
    if (line.text[i] < '0' || line.text[i] > '9') return false;
  }
  return true;
}

// The line must be this one character, so a version such as "1.0" is not mistaken for comm type 1.
bool is_comm_type(const Line& line) {
  return line.length == 1 && line.text[0] >= '0' && line.text[0] <= '2';
}

// DOOR32.SYS line 10: the emulation's number, or its name as some boards write it.
bool parse_emulation(const Line& line, int32_t* out) {
  static const char* const kNames[] = {"ASCII", "ANSI", "AVATAR", "RIP", "MAXGRAPHICS"};
  // The order of kNames is the numbering: "RIP" is found at index 3 and gives the same result as
  // "3". Reordering the names would change what they mean.
  if (parse_number(line, 0, 4, out)) return true;
  for (int32_t i = 0; i < 5; ++i) {
    if (equals_ignoring_case(line, kNames[i])) {
      *out = i;
      return true;
    }
  }
  return false;
}

// "1.0": BBSDEV.DRP's version, digits, a dot and digits.
bool is_bbsdev_version(const Line& line) {
  // Finds the first dot only, and the loop below lets no other through: "1.0" passes, while ".0",
  // "1." and "1.0.2" do not. Other major versions pass too, so that "2.0" reaches parse_bbsdev_drp
  // and is refused there with a message about its version.
  const char* dot = static_cast<const char*>(memchr(line.text, '.', line.length));
  if (dot == nullptr || dot == line.text || dot == line.text + line.length - 1) return false;
  for (size_t i = 0; i < line.length; ++i) {
    if (line.text + i != dot && (line.text[i] < '0' || line.text[i] > '9')) return false;
  }
  return true;
}

// Fills `message` for line `number` of `format`'s file, which must hold `what`: the file
// ends before it, or the line holds something else.
bool fail_at(const Lines& lines, const char* format, size_t number, const char* what,
             char* message, size_t message_size) {
  // Returns false in either case, so that a parser can fill the message and fail in one return
  // statement.
  if (number > lines.count) {
    snprintf(message, message_size, "%s ends before line %zu (%s)", format, number, what);
  } else {
    snprintf(message, message_size, "%s line %zu must be %s", format, number, what);
  }
  return false;
}

// The time left of DOOR.SYS, DOOR32.SYS and DORINFO1.DEF: a number of any length, of which 0
// and anything above kLongestTimeLeft tell no limit (-1): boards write them for callers whose
// time is not counted, and as placeholders.
bool parse_time_left(const Line& line, int32_t* out) {
  if (line.length == 0) return false;
  int64_t value = 0;
  for (size_t i = 0; i < line.length; ++i) {
    if (line.text[i] < '0' || line.text[i] > '9') return false;
    // Stops adding digits once the value is over the limit, so a line of any length can't
    // overflow, yet each digit is still checked. "86400" goes 8, 86, 864, 8640, 86400, which is
    // over 32767 and becomes kNoTimeLimit; "45" stays 45.
    if (value <= kLongestTimeLeft) value = value * 10 + (line.text[i] - '0');
  }
  *out = value == 0 || value > kLongestTimeLeft ? kNoTimeLimit : static_cast<int32_t>(value);
  return true;
}

// Expects `drop` already reset by the caller, as do the other format parsers, and sets fields as
// it goes, so a failure leaves it partly filled.
bool parse_door_sys(const Lines& lines, DropFile* drop, char* message, size_t message_size) {
  constexpr char kFormat[] = "DOOR.SYS";
  drop->kind = DropFileKind::kDoorSys;
  if (!parse_time_left(line_at(lines, 19), &drop->minutes_left)) {
    return fail_at(lines, kFormat, 19, "the minutes left, a number", message, message_size);
  }
  const Line graphics = line_at(lines, 20);
  // NG and 7E both turn ANSI off, but only 7E also limits the caller to ASCII. A word that is none
  // of the three has set no_ansi by the time it is refused, which the false return makes harmless.
  drop->no_ansi = !equals_ignoring_case(graphics, "GR");
  if (equals_ignoring_case(graphics, "7E")) {
    drop->ascii_only = true;
  } else if (!equals_ignoring_case(graphics, "GR") && !equals_ignoring_case(graphics, "NG")) {
    return fail_at(lines, kFormat, 20, "the graphics mode GR, NG or 7E", message, message_size);
  }
  if (!parse_number(line_at(lines, 21), 0, 32767, &drop->lines)) {
    return fail_at(lines, kFormat, 21, "the page length, 0 to 32767", message, message_size);
  }
  drop->lines_given = true;
  // None of these lines is required: a 21-line file leaves the alias and the user number empty.
  keep_name(line_at(lines, 10), drop->real_name);
  keep_name(line_at(lines, 36), drop->alias);
  keep_name(line_at(lines, 26), drop->user_number);
  drop->user_number_line = 26;
  take_level(line_at(lines, 15), false, &drop->level);
  return true;
}

// Lines past the 11th, which some boards add, are not looked at.
bool parse_door32_sys(const Lines& lines, DropFile* drop, char* message, size_t message_size) {
  constexpr char kFormat[] = "DOOR32.SYS";
  drop->kind = DropFileKind::kDoor32Sys;
  if (!parse_time_left(line_at(lines, 9), &drop->minutes_left)) {
    return fail_at(lines, kFormat, 9, "the minutes left, a number", message, message_size);
  }
  int32_t emulation = 0;
  if (!parse_emulation(line_at(lines, 10), &emulation)) {
    return fail_at(lines, kFormat, 10,
                   "the emulation, 0 to 4 or ASCII, ANSI, AVATAR, RIP or MAXGRAPHICS", message,
                   message_size);
  }
  // The node number itself is not used. Requiring the line to hold something refuses a file that
  // ends early, even though every value the host takes lies above it.
  if (line_at(lines, kDoor32SysLines).length == 0) {
    return fail_at(lines, kFormat, kDoor32SysLines, "the node number", message, message_size);
  }
  drop->ascii_only = emulation == 0;
  drop->no_ansi = emulation == 0;
  keep_name(line_at(lines, 6), drop->real_name);
  keep_name(line_at(lines, 7), drop->alias);
  keep_name(line_at(lines, 5), drop->user_number);
  drop->user_number_line = 5;
  take_level(line_at(lines, 8), false, &drop->level);
  return true;
}

// DORINFO1.DEF, told by its name alone: its first line is the board's name.
bool parse_dorinfo_def(const Lines& lines, DropFile* drop, char* message, size_t message_size) {
  constexpr char kFormat[] = "DORINFO1.DEF";
  drop->kind = DropFileKind::kDorinfoDef;
  // The name alone chose this format, so the port line is the first check that the content fits
  // it.
  if (!is_com_port(line_at(lines, 4))) {
    return fail_at(lines, kFormat, 4, "the caller's port, COMn or COMn:", message,
                   message_size);
  }
  int32_t graphics = 0;
  if (!parse_number(line_at(lines, 10), 0, 3, &graphics)) {
    return fail_at(lines, kFormat, 10, "the graphics mode, 0 (ASCII) to 3", message,
                   message_size);
  }
  if (!parse_time_left(line_at(lines, 12), &drop->minutes_left)) {
    return fail_at(lines, kFormat, 12, "the minutes left, a number", message, message_size);
  }
  drop->ascii_only = graphics == 0;
  drop->no_ansi = graphics == 0;
  take_level(line_at(lines, 11), false, &drop->level);
  const Line first = line_at(lines, 7);
  const Line last = line_at(lines, 8);
  // Joins the two names with a space only when both are there: "MARY" and "ANN" give "MARY ANN",
  // "MARY" alone gives no trailing space. The buffer holds twice what keep_name keeps, so a cut by
  // snprintf falls beyond the part that is kept.
  char name[2 * kDropFileNameSize];
  snprintf(name, sizeof name, "%.*s%s%.*s", static_cast<int>(first.length), first.text,
           first.length > 0 && last.length > 0 ? " " : "", static_cast<int>(last.length),
           last.text);
  keep_name(Line{name, strlen(name)}, drop->real_name);
  // The joined name is a second copy of the caller's details on the stack. explicit_bzero is used
  // because a plain memset of a buffer that is not read again may be optimized away.
  explicit_bzero(name, sizeof name);
  return true;
}

// Reads `count` digits at *at into *out, moving *at past them.
bool take_digits(const Line& line, size_t* at, size_t count, int32_t* out) {
  // Checked before anything is read; on failure *at and *out stay unchanged, which lets
  // parse_rfc3339 use a failed call to end its run of fraction digits.
  if (*at + count > line.length) return false;
  int32_t value = 0;
  for (size_t i = 0; i < count; ++i) {
    const char c = line.text[*at + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  *at += count;
  *out = value;
  return true;
}

// Steps over one byte that is among `any_of`, or leaves *at where it is. That makes it fit for
// optional parts, such as the dot before a fraction.
bool take_char(const Line& line, size_t* at, const char* any_of) {
  // strchr finds the zero that ends `any_of`: a zero byte of the line is none of its bytes.
  if (*at >= line.length || line.text[*at] == '\0' || strchr(any_of, line.text[*at]) == nullptr) {
    return false;
  }
  ++*at;
  return true;
}

// Days from 1970-01-01 to the date, in the proleptic Gregorian calendar (0 <= year).
int64_t days_from_civil(int32_t year, int32_t month, int32_t day) {
  // The year is counted from March, so that a leap day is the last day of its year and shifts no
  // month after it. January and February belong to the year before.
  year -= month <= 2 ? 1 : 0;
  const int64_t era = year / 400;
  const int64_t year_of_era = year - era * 400;
  // With March as month 0, (153 * m + 2) / 5 is the number of days before month m. For December
  // 25, m is 9: 1379 / 5 = 275, plus 24 gives day 299.
  const int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // An era is 400 years, 146097 days, and 719468 moves the zero to 1970. For 1970-01-01 the year
  // is 1969, era 4, year of era 369, day of year 306: 584388 + 135080 - 719468 = 0.
  return era * 146097 + day_of_era - 719468;
}

bool is_leap_year(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// An RFC 3339 date and time, 2026-12-25T18:30:00Z or with an offset (+01:00) and fractions
// of a second, as seconds since 1970 in UTC. A leap second counts as the second before it.
bool parse_rfc3339(const Line& line, int64_t* out) {
  static const int32_t kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  size_t at = 0;
  int32_t year, month, day, hour, minute, second;
  if (!take_digits(line, &at, 4, &year) || !take_char(line, &at, "-") ||
      !take_digits(line, &at, 2, &month) || !take_char(line, &at, "-") ||
      !take_digits(line, &at, 2, &day) || !take_char(line, &at, "Tt ") ||
      !take_digits(line, &at, 2, &hour) || !take_char(line, &at, ":") ||
      !take_digits(line, &at, 2, &minute) || !take_char(line, &at, ":") ||
      !take_digits(line, &at, 2, &second)) {
    return false;
  }
  // The digits can't carry a sign, so only upper bounds are needed for the time. The month must be
  // checked before it is used as an index into kDaysInMonth.
  if (month < 1 || month > 12 || hour > 23 || minute > 59 || second > 60) return false;
  const int32_t month_days = kDaysInMonth[month - 1] + (month == 2 && is_leap_year(year));
  if (day < 1 || day > month_days) return false;
  if (second == 60) second = 59;
  // The fraction is checked but dropped, so the time is rounded down to the second. A dot without
  // a digit after it is refused.
  if (take_char(line, &at, ".")) {
    int32_t digit;
    size_t digits = 0;
    while (take_digits(line, &at, 1, &digit)) ++digits;
    if (digits == 0) return false;
  }
  int64_t offset = 0;
  if (at < line.length && (line.text[at] == '+' || line.text[at] == '-')) {
    const int sign = line.text[at] == '-' ? -1 : 1;
    ++at;
    int32_t offset_hours, offset_minutes;
    if (!take_digits(line, &at, 2, &offset_hours) || !take_char(line, &at, ":") ||
        !take_digits(line, &at, 2, &offset_minutes) || offset_hours > 23 ||
        offset_minutes > 59) {
      return false;
    }
    // The offset is how far local time is ahead of UTC, so it is subtracted in the end:
    // 18:30:00+01:00 has offset 3600 and gives 17:30:00 UTC.
    offset = sign * (offset_hours * 3600 + offset_minutes * 60);
  } else if (!take_char(line, &at, "Zz")) {
    return false;
  }
  // Anything after the zone refuses the line, so a damaged time is not read as a shorter valid
  // one.
  if (at != line.length) return false;
  *out = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
  return true;
}

// BBSDEV.DRP line 12: the IANA names and aliases of the three character sets a caller's
// terminal may have.
bool parse_encoding(const Line& line, Charset* out) {
  static const struct {
    const char* name;
    Charset charset;
  } kNames[] = {
      {"IBM437", Charset::kCp437},   {"CP437", Charset::kCp437},
      {"437", Charset::kCp437},      {"UTF-8", Charset::kUtf8},
      {"US-ASCII", Charset::kAscii}, {"ANSI_X3.4-1968", Charset::kAscii},
  };
  // A name outside the table fails the whole drop file: the parser does not fall back to a default
  // character set.
  for (const auto& known : kNames) {
    if (equals_ignoring_case(line, known.name)) {
      *out = known.charset;
      return true;
    }
  }
  return false;
}

// Takes the single letter only: "YES" is refused, and *out then keeps its value.
bool parse_yes_no(const Line& line, bool* out) {
  if (equals_ignoring_case(line, "Y")) {
    *out = true;
  } else if (equals_ignoring_case(line, "N")) {
    *out = false;
  } else {
    return false;
  }
  return true;
}

// Lines past the 12th but the 17th are not looked at, and the 17th need not be there, so that
// a file cut after the 12th, or of a later version with more lines, still serves.
bool parse_bbsdev_drp(const Lines& lines, time_t now, DropFile* drop, char* message,
                      size_t message_size) {
  constexpr char kFormat[] = "BBSDEV.DRP";
  drop->kind = DropFileKind::kBbsdevDrp;
  const Line version = line_at(lines, 1);
  if (version.length < 2 || version.text[0] != '1' || version.text[1] != '.') {
    return fail_at(lines, kFormat, 1, "the version 1.0", message, message_size);
  }
  const Line comm = line_at(lines, 2);
  if (equals_ignoring_case(comm, "socket")) {
    if (!parse_number(line_at(lines, 3), 0, INT32_MAX, &drop->socket_fd)) {
      return fail_at(lines, kFormat, 3, "the socket's descriptor, a number", message,
                     message_size);
    }
  } else if (!equals_ignoring_case(comm, "stdio") && !equals_ignoring_case(comm, "local")) {
    return fail_at(lines, kFormat, 2, "the comm type stdio, socket or local", message,
                   message_size);
  }
  keep_name(line_at(lines, 4), drop->alias);
  keep_name(line_at(lines, 5), drop->user_key);
  if (!parse_number(line_at(lines, 6), 1, 32767, &drop->columns)) {
    return fail_at(lines, kFormat, 6, "the width, 1 to 32767", message, message_size);
  }
  drop->columns_given = true;
  if (!parse_number(line_at(lines, 7), 0, 32767, &drop->lines)) {
    return fail_at(lines, kFormat, 7, "the height, 0 to 32767", message, message_size);
  }
  drop->lines_given = true;
  bool ansi = false;
  if (!parse_yes_no(line_at(lines, 8), &ansi)) {
    return fail_at(lines, kFormat, 8, "Y or N, whether the terminal takes ANSI", message,
                   message_size);
  }
  int64_t logoff = 0;
  if (!parse_rfc3339(line_at(lines, 11), &logoff)) {
    return fail_at(lines, kFormat, 11, "the logoff time, as 2026-12-25T18:30:00Z", message,
                   message_size);
  }
  // Whole minutes, rounded down: with 90 seconds to go this is 1. A logoff time already past gives
  // 0, which here means no time left and not kNoTimeLimit, unlike a 0 in the other three formats.
  const int64_t minutes = logoff > now ? (logoff - now) / 60 : 0;
  drop->minutes_left = minutes < INT32_MAX ? static_cast<int32_t>(minutes) : INT32_MAX;
  // 0 is what the other formats leave in `logoff`, so a BBSDEV.DRP must not store it.
  drop->logoff = logoff > 0 ? logoff : 1;  // an instant before 1970 has passed long ago
  if (!parse_encoding(line_at(lines, 12), &drop->charset)) {
    return fail_at(lines, kFormat, 12, "the character set IBM437, CP437, UTF-8 or US-ASCII",
                   message, message_size);
  }
  drop->charset_given = true;
  take_level(line_at(lines, 17), true, &drop->level);
  drop->ascii_only = drop->charset == Charset::kAscii;
  drop->no_ansi = !ansi || drop->ascii_only;
  return true;
}

}  // namespace

bool is_dorinfo_name(const char* path) {
  const char* slash = strrchr(path, '/');
  const char* name = slash != nullptr ? slash + 1 : path;
  // The length test comes first and makes the fixed offsets valid: 7 letters, one character for
  // the node, and ".DEF" from offset 8. That character need not be a digit, so DORINFOA.DEF
  // matches too.
  return strlen(name) == 12 && strncasecmp(name, "DORINFO", 7) == 0 && name[7] != '.' &&
         name[7] != '/' && strcasecmp(name + 8, ".DEF") == 0;
}

bool parse_drop_file(const char* text, size_t length, DropFile* drop, char* message,
                     size_t message_size) {
  return parse_drop_file_at(text, length, time(nullptr), drop, message, message_size);
}

bool parse_named_drop_file_at(const char* path, const char* text, size_t length, time_t now,
                              DropFile* drop, char* message, size_t message_size) {
  // The name wins over the content: a file named DORINFO1.DEF is parsed as that format even if its
  // first line would fit another.
  if (!is_dorinfo_name(path)) {
    return parse_drop_file_at(text, length, now, drop, message, message_size);
  }
  *drop = DropFile{};
  // The reset above gives 0, which is a real descriptor (standard input), so "no socket" has to be
  // set explicitly.
  drop->socket_fd = -1;
  Lines lines;
  split_lines(text, length, &lines);
  return parse_dorinfo_def(lines, drop, message, message_size);
}

bool parse_drop_file_at(const char* text, size_t length, time_t now, DropFile* drop,
                        char* message, size_t message_size) {
  *drop = DropFile{};
  drop->socket_fd = -1;
  Lines lines;
  split_lines(text, length, &lines);
  const Line first = line_at(lines, 1);
  // The three tests exclude each other (a COM word, a single digit, digits around a dot), so their
  // order does not matter. Once one matches, its parser's verdict is final and no other format is
  // tried.
  if (is_com_port(first)) return parse_door_sys(lines, drop, message, message_size);
  if (is_comm_type(first)) return parse_door32_sys(lines, drop, message, message_size);
  if (is_bbsdev_version(first)) return parse_bbsdev_drp(lines, now, drop, message, message_size);
  snprintf(message, message_size,
           "neither DOOR.SYS (first line COMn: or COMn), DOOR32.SYS (first line 0, 1 or 2) nor "
           "BBSDEV.DRP (first line 1.0), nor named DORINFO1.DEF");
  return false;
}

bool find_drop_file(const char* given, char* out, size_t out_size, char* message,
                    size_t message_size) {
  // Every path is followed by the rule of paths/follow.h.
  int directory = -1;
  // O_PATH asks only whether the path is a directory, without needing the right to read it. Any
  // failure means `given` is treated as the name of a file.
  if (path_open(AT_FDCWD, given, O_PATH | O_DIRECTORY, 0, &directory) == 0) {
    close(directory);
    char passed_over[kHostPathSize + 64] = "";
    // The order is the preference: when a directory holds several of these files, the first usable
    // one is taken and the others are not looked at.
    for (const char* name : {"BBSDEV.DRP", "DOOR32.SYS", "DOOR.SYS", "DORINFO1.DEF"}) {
      char wanted[kHostPathSize];
      snprintf(wanted, sizeof wanted, "%s/%s", given, name);
      PathPlace place;
      if (!resolve_dos_path(wanted, out, out_size)) continue;
      const int error = path_locate(AT_FDCWD, out, &place);
      // The answers are copied into flags before path_place_close, and place.st is consulted only
      // when the file exists.
      const bool exists = error == 0 && place.exists;
      const bool regular = exists && S_ISREG(place.st.st_mode);
      const bool linked = error == 0 && place.linked;
      path_place_close(&place);
      if (regular) return true;
      // A name that simply isn't there is the ordinary case and is skipped without a note. What
      // remains is refused, dangling or not a regular file, and is worth telling the sysop.
      if (error != kLinkRefused && !exists && !linked) continue;
      snprintf(passed_over, sizeof passed_over, "%s is %s", out,
               error == kLinkRefused ? "another user's link to what that user does not own"
               : exists              ? "no regular file"
                                     : "a dangling link");
      // Each such name gets its own note, but `passed_over` is overwritten, so the final message
      // names the last one only.
      host_note("drop file passed over: %s", passed_over);
    }
    // `out` still holds the last candidate tried; clearing it keeps a failed search from handing
    // back a path.
    out[0] = '\0';
    if (passed_over[0] != '\0') {
      snprintf(message, message_size,
               "drop-file directory %s holds no usable BBSDEV.DRP, DOOR32.SYS, DOOR.SYS or "
               "DORINFO1.DEF (%s)",
               given, passed_over);
    } else {
      snprintf(message, message_size,
               "drop-file directory %s holds no BBSDEV.DRP, DOOR32.SYS, DOOR.SYS or DORINFO1.DEF",
               given);
    }
    return false;
  }
  // Whether the file exists is not checked here; read_found_drop_file reports that when it opens
  // the path.
  if (!resolve_dos_path(given, out, out_size)) {
    snprintf(message, message_size, "cannot read drop file %s: name too long", given);
    return false;
  }
  return true;
}

// The text buffer is static, shared by all calls, so two threads must not be in here at once.
bool read_found_drop_file(const char* path, DropFile* drop, char* message,
                          size_t message_size) {
  *drop = DropFile{};
  // Non-blocking, so that a FIFO in the drop file's place is refused instead of waited on.
  int fd = -1;
  const int error = path_open(AT_FDCWD, path, O_RDONLY | O_NONBLOCK, 0, &fd);
  if (error != 0) {
    snprintf(message, message_size, "cannot read drop file %s: %s", path,
             path_error_text(error));
    return false;
  }
  struct stat info = {};
  // The check is made on the open descriptor and not on the path, so it holds for the very file
  // that is read, even if the name was changed since find_drop_file.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    snprintf(message, message_size, "drop file %s is not a regular file", path);
    return false;
  }
  // One byte more than the largest file tells a file that is too large.
  static char text[kLargestDropFile + 1];
  size_t length = 0;
  bool read_failed = false;
  // read may return less than was asked for, so the loop goes on until the end of the file, an
  // error or a full buffer. A file of exactly kLargestDropFile bytes leaves one byte free and is
  // accepted.
  while (length < sizeof text) {
    const ssize_t n = read(fd, text + length, sizeof text - length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) read_failed = true;
    if (n <= 0) break;
    length += static_cast<size_t>(n);
  }
  close(fd);
  bool ok = false;
  char why[256];
  // A failed read is told before the parse: the part that did arrive might parse and pass for a
  // whole file.
  if (read_failed) {
    snprintf(message, message_size, "cannot read drop file %s", path);
  } else if (length > kLargestDropFile) {
    snprintf(message, message_size, "drop file %s is larger than %zu bytes", path,
             kLargestDropFile);
  } else if (!parse_named_drop_file_at(path, text, length, time(nullptr), drop, why,
                                       sizeof why)) {
    snprintf(message, message_size, "drop file %s: %s", path, why);
  } else {
    ok = true;
  }
  // The text holds the caller's details, a password among them: it does not outlive the read.
  explicit_bzero(text, sizeof text);
  return ok;
}

bool read_drop_file(const char* given, DropFile* drop, char* message, size_t message_size) {
  *drop = DropFile{};
  char path[kHostPathSize];
  if (!find_drop_file(given, path, sizeof path, message, message_size)) return false;
  return read_found_drop_file(path, drop, message, message_size);
}

const char* drop_file_from_environment() {
  const char* named = getenv(kBbsdevDrpVariable);
  // A variable set to an empty value counts as not set. The pointer leads into the environment
  // itself, so it is not to be freed and may go stale if the environment is changed.
  return named != nullptr && named[0] != '\0' ? named : nullptr;
}

int prompt_timeout_for(int32_t minutes_left, int longest_ms) {
  // Tested before the negative values are raised to 0 below, or "no limit" would become no wait at
  // all.
  if (minutes_left == kNoTimeLimit) return longest_ms;
  // 64 bits are needed because a far BBSDEV.DRP logoff can give up to INT32_MAX minutes. With
  // longest_ms 300000, 2 minutes left give 120000 and 10 minutes give 300000.
  const int64_t left_ms = static_cast<int64_t>(minutes_left < 0 ? 0 : minutes_left) * 60 * 1000;
  return left_ms < longest_ms ? static_cast<int>(left_ms) : longest_ms;
}
