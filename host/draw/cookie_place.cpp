#include "host/draw/cookie_place.h"

#include "formats/cookie_format.h"

namespace {

enum class Verdict : uint8_t { kYes, kNo, kFartherBack };

// Whether window[0..end-1], read from `window_start` of the file, ends with a whole separator
// line, its line feed last.
Verdict separator_ends_at(const unsigned char* window, int64_t end, int64_t window_start) {
  if (end < 1 || window[end - 1] != '\n') return Verdict::kNo;
  int stars = 0;
  int64_t i = end - 2;
  for (; i >= 0; --i) {
    if (window[i] == '\r') continue;
    if (window[i] != '*' || stars == 2) break;
    ++stars;
  }
  if (i < 0) {
    if (window_start != 0) return Verdict::kFartherBack;
    return stars == 2 ? Verdict::kYes : Verdict::kNo;
  }
  if (stars != 2) return Verdict::kNo;
  if (window[i] == '\n') return Verdict::kYes;
  // The first line of the file begins after its byte order mark.
  const bool after_mark = window_start == 0 && i == static_cast<int64_t>(kByteOrderMarkSize) - 1 &&
                          has_byte_order_mark(window, kByteOrderMarkSize);
  return after_mark ? Verdict::kYes : Verdict::kNo;
}

}  // namespace

bool record_starts_cookie(const TextStream* cookie, int64_t offset) {
  static unsigned char window[kLongestSeparatorRun + 1];
  if (offset < 3) return false;
  for (int64_t size = 64;; size *= 2) {
    if (size > kLongestSeparatorRun) size = kLongestSeparatorRun;
    const int64_t start = offset > size ? offset - size : 0;
    const int64_t before = offset - start;
    // The byte at the offset too: a record may stand on a separator line's line feed.
    const ssize_t got = stream_read_at(cookie, start, window, static_cast<size_t>(before + 1));
    if (got <= before) return false;  // the offset lies at or past the end of the file
    Verdict verdict = separator_ends_at(window, before, start);
    if (verdict != Verdict::kYes && window[before] == '\n') {
      const Verdict on_feed = separator_ends_at(window, before + 1, start);
      if (on_feed != Verdict::kNo) verdict = on_feed;
    }
    if (verdict != Verdict::kFartherBack) return verdict == Verdict::kYes;
    if (size == kLongestSeparatorRun) return false;
  }
}
