// Cookie files and cookie indexes.
//
// A cookie file (<name>.APH) is DOS text: code page 437, lines ended by CR LF, the byte
// 0x1A ending the data. Cookies stand between separator lines, lines that hold two stars
// among any number of CRs ("**" CR LF, "**" CR CR LF, "**" LF). Text before the first
// separator line belongs to no cookie. A UTF-8 byte order mark (EF BB BF) at the very start
// of the file is no part of its first line, which may then be a separator line too.
//
// A cookie index (<name>.IDX) has no header and no trailer: N records of 4 bytes, one for
// each cookie in file order. A record is a CookieOffset, the signed 32-bit byte offset of
// the cookie's first line in the cookie file, stored little-endian (least significant byte
// first). N is the index size divided by 4; a remainder of 1 to 3 bytes is no record.
#pragma once

#include <cstddef>
#include <cstdint>

using CookieOffset = int32_t;

inline constexpr size_t kRecordSize = 4;
inline constexpr char kSeparatorLine[] = "**\n";     // a separator line as a text-mode read gives it
inline constexpr char kCookieExtension[] = ".APH";
inline constexpr char kIndexExtension[] = ".IDX";
inline constexpr char kIndexerCookieExtension[] = ".aph";
inline constexpr char kIndexerIndexExtension[] = ".idx";
inline constexpr char kCookieDirectory[] = "COOKIES\\";
inline constexpr char kDefaultCookieName[] = "default";
inline constexpr size_t kLongestName = 8;
inline constexpr unsigned char kEndOfData = 0x1A;
inline constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
inline constexpr size_t kByteOrderMarkSize = sizeof kByteOrderMark - 1;
// The largest cookie file whose every offset a record can hold.
inline constexpr int64_t kLargestCookieFile = INT32_MAX;

// Stores `value` at dst[0..3], least significant byte first.
inline void encode_cookie_offset(CookieOffset value, unsigned char dst[kRecordSize]) {
  uint32_t v = static_cast<uint32_t>(value);
  dst[0] = static_cast<unsigned char>(v);
  dst[1] = static_cast<unsigned char>(v >> 8);
  dst[2] = static_cast<unsigned char>(v >> 16);
  dst[3] = static_cast<unsigned char>(v >> 24);
}

// Reads the record at src[0..3], least significant byte first.
inline CookieOffset decode_cookie_offset(const unsigned char src[kRecordSize]) {
  uint32_t v = static_cast<uint32_t>(src[0]) | static_cast<uint32_t>(src[1]) << 8 |
               static_cast<uint32_t>(src[2]) << 16 | static_cast<uint32_t>(src[3]) << 24;
  return static_cast<CookieOffset>(v);
}

// The separator rule, the one both the indexer and the door's record check go by. Text-mode
// reads drop every CR, so a line of two stars among any number of CRs is delivered as "**"
// and its line feed. True when `line`, the `length` characters a text-mode read delivered
// for a whole line (one that begins the file, follows its byte order mark or follows a line
// feed), is a separator line. A last line without a line feed is none: no cookie follows it.
inline bool is_separator_line(const char* line, size_t length) {
  return length == sizeof kSeparatorLine - 1 && line[0] == kSeparatorLine[0] &&
         line[1] == kSeparatorLine[1] && line[2] == kSeparatorLine[2];
}

// True when the `length` bytes at `head`, the raw first bytes of a cookie file (or of a drop
// file), begin with the byte order mark: the file's first line then begins after it.
inline bool has_byte_order_mark(const void* head, size_t length) {
  const unsigned char* bytes = static_cast<const unsigned char*>(head);
  if (length < kByteOrderMarkSize) return false;
  for (size_t i = 0; i < kByteOrderMarkSize; ++i) {
    if (bytes[i] != static_cast<unsigned char>(kByteOrderMark[i])) return false;
  }
  return true;
}
