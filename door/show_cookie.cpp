// One cookie: open the pair, draw a record from the index, write the cookie it points at.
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

// Only a read that filled the buffer without a line feed stops inside a line. A shorter
// piece ended its line, or the data, or holds a zero byte that hides the rest of the line
// from the text services; in each case the next read starts a line of its own.
bool ends_line(const char* piece) {
  const uint16_t length = host_text_length(piece);
  return length < kLineCapacity - 1 || piece[length - 1] == '\n';
}

// A piece is a separator only at the start of a line: a later piece of a long line may
// read "**\n" too. A separator cut off by the end of the data still ends the cookie.
bool is_separator(const char* piece, bool at_line_start) {
  return at_line_start && (host_compare_text(piece, kSeparatorLine) == 0 ||
                           host_compare_text(piece, kCutOffSeparator) == 0);
}

// A read that delivers nothing leaves the buffer empty, so that the end of the data is
// told from what arrived, and a last line without its line feed is still written.
void read_piece(char* buf, HostFile cookie) {
  if (host_read_line(buf, kLineCapacity, cookie) == nullptr) buf[0] = '\0';
}

// Writes from the current position of `cookie` up to the next separator line, the end
// of the data, or a stop from the paging check.
void write_cookie(char* buf, HostFile cookie) {
  buf[0] = '\0';
  host_paging_begin();
  bool at_line_start = true;  // the position is the first line of a cookie
  read_piece(buf, cookie);
  for (;;) {
    if (is_separator(buf, at_line_start)) break;
    if (buf[0] == '\0') break;
    host_print("%s", buf);
    at_line_start = ends_line(buf);
    read_piece(buf, cookie);
    if (host_paging_check() != 0) break;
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

  // A record before the start of the file points at no cookie; one past the end reads
  // nothing. Either way the pair was sound and nothing is shown.
  const CookieOffset offset = decode_cookie_offset(record);
  if (offset >= 0 && host_seek(cookie, offset, 0) == 0) write_cookie(buf, cookie);
  host_close_file(cookie);
  return 0;
}
