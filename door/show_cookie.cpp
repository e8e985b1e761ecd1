// One cookie: open the pair, draw a record from the index, and write the cookie it points at
// when the record follows a separator line.
#include "door/door.h"

namespace {

// The generator's range is 0 to kLargestDraw; two draws joined give 30 bits.
inline constexpr int32_t kLargestDraw = 32767;
inline constexpr int kDrawBits = 15;
inline constexpr char kCutOffSeparator[] = "**";

// A name that could reach outside the cookie directory is never opened.
bool stays_in_directory(const char* name) {
  if (name[0] == '.') return false;
  for (const char* c = name; *c != '\0'; ++c) {
    if (*c == '/' || *c == '\\' || *c == ':') return false;
  }
  return true;
}

void make_path(char* buf, const char* dir, const char* name, const char* extension) {
  host_copy_text(buf, dir);
  host_append_text(buf, name);
  host_append_text(buf, extension);
}

// A value from the generator within its stated range; anything else is thrown away.
int32_t draw_in_range() {
  int32_t v;
  do {
    v = host_random();
  } while (v < 0 || v > kLargestDraw);
  return v;
}

// A record number from 0 to `last` (at least 0), each with the same chance: values above
// `last` are thrown away rather than folded onto the low records.
int32_t draw_record(int32_t last) {
  int32_t v;
  if (last <= kLargestDraw) {
    do {
      v = draw_in_range();
    } while (v > last);
    return v;
  }
  // Two draws joined give 30 bits, cut to the fewest bits that cover `last`: every value
  // below the cut is as likely as any other, and fewer than two joined draws are needed on
  // average instead of one per 2^30 / last.
  int32_t cover = last;
  for (int shift = 1; shift < 32; shift <<= 1) cover |= cover >> shift;
  do {
    const int32_t high = draw_in_range();
    v = (high << kDrawBits | draw_in_range()) & cover;
  } while (v > last);
  return v;
}

// A piece is a separator only at the start of a line: a later piece of a long line may
// read "**\n" too. A separator cut off by the end of the data still ends the cookie.
bool is_separator(const char* piece) {
  return host_compare_text(piece, kSeparatorLine) == 0 ||
         host_compare_text(piece, kCutOffSeparator) == 0;
}

enum class Piece : uint8_t { kNothing, kInsideLine, kEndsLine };

// Reads the next piece of a line into buf. Only a read that filled the buffer without a
// line feed stops inside a line; it alone stores its terminating zero in the last byte, so
// that byte, marked beforehand, tells the pieces apart even when a zero byte in the text
// hides the rest of a piece from the text services. A read that delivers nothing leaves
// the buffer empty: the end of the data is told from what arrived, so that a last line
// without its line feed is still written.
Piece read_piece(char* buf, HostFile cookie) {
  char* const last = buf + kLineCapacity - 1;
  *last = '\x01';
  if (host_read_line(buf, kLineCapacity, cookie) == nullptr) {
    buf[0] = '\0';
    return Piece::kNothing;
  }
  return *last != '\0' || last[-1] == '\n' ? Piece::kEndsLine : Piece::kInsideLine;
}

// Whether the text written so far ends inside a line, after `buf` was written; an empty
// text leaves it as it was.
bool ends_inside_line(const char* buf, bool before) {
  const uint16_t length = host_text_length(buf);
  return length == 0 ? before : buf[length - 1] != '\n';
}

// Writes from the current position of `cookie` up to the next separator line, the end
// of the data, or a stop from the paging check. A last line of the file without its line
// feed is ended by one, so that what follows the cookie starts on a line of its own.
void write_cookie(char* buf, HostFile cookie) {
  buf[0] = '\0';
  host_paging_begin();
  bool at_line_start = true;  // the position is the first line of a cookie
  bool line_open = false;     // the last text written ended inside a line
  Piece piece = read_piece(buf, cookie);
  for (;;) {
    if (piece == Piece::kNothing) {
      if (line_open) host_print("\n");
      break;
    }
    if (at_line_start && is_separator(buf)) break;
    host_print("%s", buf);
    line_open = ends_inside_line(buf, line_open);
    at_line_start = piece == Piece::kEndsLine;
    piece = read_piece(buf, cookie);
    if (host_paging_check() != 0) break;
  }
}

// How far before a record the check first reads: the CR LF that ends the line before a
// separator line, and the separator line's "**" CR LF. A separator line with more CRs
// needs more, and the check reads further back as long as what it read could be the end
// of one.
constexpr int32_t kCheckWindow = 6;
// The shortest separator line in the file: "**" and a line feed.
constexpr int32_t kShortestSeparator = sizeof kSeparatorLine - 1;

enum class RecordPlace : uint8_t {
  kElsewhere,       // the index does not fit the cookie file
  kAfterSeparator,  // the first byte after a separator line: the stream is left there
  kOnSeparatorEnd,  // the line feed that ends one: the record that indexers before this one
                    // wrote for a cookie whose first line is longer than 88 characters
  kFartherBack,     // what was read could be the end of a separator line that began before
};

// True when `piece`, read from a place that may lie inside a line, could be the end of a
// separator line: "\n", "*\n" or "**\n", whatever CRs stood among them.
bool may_end_separator(const char* piece, uint16_t length) {
  if (length == 0 || length > kShortestSeparator) return false;
  return host_compare_text(piece, kSeparatorLine + (kShortestSeparator - length)) == 0;
}

// True when the whole first line of the file, read into `piece` (`length` characters), is a
// byte order mark and a separator line: the mark's three bytes stood at the file's very
// start, with no CR among them. Moves the stream; the caller seeks it back.
bool marked_separator(char* piece, uint16_t length, HostFile cookie) {
  if (length != kByteOrderMarkSize + kShortestSeparator ||
      !has_byte_order_mark(piece, length) ||
      !is_separator_line(piece + kByteOrderMarkSize, length - kByteOrderMarkSize)) {
    return false;
  }
  return host_seek(cookie, 0, 0) == 0 &&
         host_read_block(piece, 1, kByteOrderMarkSize, cookie) == kByteOrderMarkSize &&
         host_tell(cookie) == static_cast<int32_t>(kByteOrderMarkSize) &&
         has_byte_order_mark(piece, kByteOrderMarkSize);
}

// Where `offset` stands in the cookie file, learnt from the lines read from `from` up to
// it. A line is whole only when the read before it ended a line, or when it starts the
// file: without that, a line "Wow**" would pass for a separator line.
RecordPlace place_from(char* buf, HostFile cookie, int32_t offset, int32_t from) {
  if (host_seek(cookie, from, 0) != 0) return RecordPlace::kElsewhere;
  bool at_line_start = from == 0;
  // Each read ends a line or the data, or delivers a character at least.
  for (bool first = true;; first = false) {
    const bool whole = at_line_start;
    const Piece piece = read_piece(buf, cookie);
    if (piece == Piece::kNothing) return RecordPlace::kElsewhere;
    at_line_start = piece == Piece::kEndsLine;
    const int64_t position = host_tell(cookie);
    if (position < offset) continue;
    if (position > int64_t{offset} + 1) return RecordPlace::kElsewhere;
    const uint16_t length = host_text_length(buf);
    bool separator = whole && is_separator_line(buf, length);
    if (!separator && whole && from == 0 && first) {
      separator = marked_separator(buf, length, cookie) &&
                  host_seek(cookie, static_cast<int32_t>(position), 0) == 0;
    }
    if (!separator) {
      return !whole && first && may_end_separator(buf, length) ? RecordPlace::kFartherBack
                                                               : RecordPlace::kElsewhere;
    }
    return position == offset ? RecordPlace::kAfterSeparator : RecordPlace::kOnSeparatorEnd;
  }
}

// Where `offset` stands in the cookie file: read from a few bytes before it, and from
// twice as far back each time what was read could be the end of a longer separator line,
// as far as the start of the file.
RecordPlace record_place(char* buf, HostFile cookie, int32_t offset) {
  if (offset < kShortestSeparator - 1) return RecordPlace::kElsewhere;  // its line feed
  for (int32_t window = kCheckWindow;; window *= 2) {
    // The byte order mark belongs to no line (a host's line reads may pass over it): the
    // first line is read from the start.
    const int32_t from =
        offset - window > static_cast<int32_t>(kByteOrderMarkSize) ? offset - window : 0;
    const RecordPlace place = place_from(buf, cookie, offset, from);
    if (place != RecordPlace::kFartherBack) return place;
    if (window > INT32_MAX / 2) return RecordPlace::kElsewhere;
  }
}

}  // namespace

uint8_t show_cookie(const char* dir, const char* name) {
  if (!stays_in_directory(name)) return kShowFailed;

  char buf[kWorkBufferSize];
  make_path(buf, dir, name, kCookieExtension);
  HostFile cookie = host_open_file(buf, "rt");
  if (cookie == nullptr) return kShowFailed;

  make_path(buf, dir, name, kIndexExtension);
  HostFile index = host_open_file(buf, "rb");
  if (index == nullptr) {
    host_close_file(cookie);
    return kShowFailed;
  }

  host_seek(index, 0, 2);
  const int32_t last = host_tell(index) / static_cast<int32_t>(kRecordSize) - 1;
  if (last < 0) {
    host_close_file(index);
    host_close_file(cookie);
    return kShowFailed;
  }

  int32_t now = 0;
  host_get_time(&now);
  host_seed_random(static_cast<uint16_t>(now & 0xFFFF));
  const int32_t drawn = draw_record(last);

  unsigned char record[kRecordSize] = {};
  host_seek(index, drawn * static_cast<int32_t>(kRecordSize), 0);
  const uint16_t records_read = host_read_block(record, kRecordSize, 1, index);
  host_close_file(index);
  if (records_read != 1) {
    host_close_file(cookie);
    return kShowFailed;
  }

  // A record that does not follow a separator line belongs to an index made before the
  // cookie file was last changed; what it points at may be the middle of a cookie.
  const CookieOffset offset = decode_cookie_offset(record);
  const RecordPlace place = record_place(buf, cookie, offset);
  const bool usable = place == RecordPlace::kAfterSeparator ||
                      (place == RecordPlace::kOnSeparatorEnd && host_seek(cookie, offset, 0) == 0);
  if (usable) write_cookie(buf, cookie);
  host_close_file(cookie);
  return usable ? 0 : kShowFailed;
}
