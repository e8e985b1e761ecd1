// Cookie files and cookie indexes.
//
// A cookie file (<name>.APH) is DOS text: code page 437, lines ended by CR LF, the byte
// 0x1A ending the data. Cookies stand between separator lines, lines that hold exactly
// "**". Text before the first separator line belongs to no cookie.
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
