#include "indexer/cookie_scan.h"

#include <cstring>

namespace {

struct Scan {
  CookieSink sink;
  void* context;
  bool stopped;
  // The separator most recently seen, while no line has followed it.
  bool pending;
  int64_t pending_start;  // where the line after it begins
  // The line in progress at the end of the last run of bytes.
  int64_t line_start;
  bool line_blank;         // it holds nothing but CRs so far
  bool candidate;          // it holds nothing but CRs and 1 or 2 stars so far
  int stars;
  int64_t last_delivered;  // offset of the last byte that is not a CR; -1 before any
};

void separator(Scan* scan, int64_t start, int64_t line_feed) {
  // A line between the last separator and this one is the first line of a cookie.
  if (scan->pending && scan->pending_start != start && !scan->stopped) {
    scan->stopped = !scan->sink(scan->context, scan->pending_start);
  }
  scan->pending = true;
  scan->pending_start = line_feed + 1;
}

// Follows a possible separator line from data[i] to its end. Returns the index at which
// the line was decided, or `length` when the run ended first (the candidate carries on).
size_t follow_candidate(Scan* scan, const unsigned char* data, size_t i, size_t length,
                        int64_t offset) {
  for (; i < length; ++i) {
    unsigned char c = data[i];
    if (c == '*' && ++scan->stars <= 2) continue;
    if (c == '\r') continue;
    scan->candidate = false;
    if (c == '\n' && scan->stars == 2) separator(scan, scan->line_start, offset + static_cast<int64_t>(i));
    return i;
  }
  return length;
}

bool only_crs(const unsigned char* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (p[i] != '\r') return false;
  }
  return true;
}

void scan_run(Scan* scan, const unsigned char* data, size_t length, int64_t offset) {
  size_t i = 0;
  if (scan->candidate) i = follow_candidate(scan, data, 0, length, offset);
  while (i < length) {
    const void* star = memchr(data + i, '*', length - i);
    if (!star) break;
    size_t at = static_cast<size_t>(static_cast<const unsigned char*>(star) - data);
    // The star opens a separator line only when nothing but CRs stands before it on its line.
    size_t k = at;
    while (k > 0 && data[k - 1] == '\r') --k;
    bool line_start = k > 0 ? data[k - 1] == '\n' : scan->line_blank;
    if (!line_start) {
      i = at + 1;
      continue;
    }
    scan->line_start = k > 0 ? offset + static_cast<int64_t>(k) : scan->line_start;
    scan->candidate = true;
    scan->stars = 0;
    i = follow_candidate(scan, data, at, length, offset);
  }

  // Carry the state of the line in progress over to the next run.
  const void* lf = memrchr(data, '\n', length);
  size_t tail = lf ? static_cast<size_t>(static_cast<const unsigned char*>(lf) - data) + 1 : 0;
  if (lf) {
    scan->line_start = offset + static_cast<int64_t>(tail);
    scan->line_blank = true;
  }
  if (scan->line_blank) scan->line_blank = only_crs(data + tail, length - tail);
  size_t last = length;
  while (last > 0 && data[last - 1] == '\r') --last;
  if (last > 0) scan->last_delivered = offset + static_cast<int64_t>(last) - 1;
}

}  // namespace

ScanStatus scan_cookies(TextStream* s, CookieSink sink, void* context) {
  Scan scan{};
  scan.sink = sink;
  scan.context = context;
  scan.line_start = stream_position(s);
  scan.line_blank = true;
  scan.last_delivered = -1;
  const unsigned char* data = nullptr;
  size_t length = 0;
  for (;;) {
    int64_t offset = stream_position(s);
    if (!stream_read_raw(s, &data, &length)) break;
    scan_run(&scan, data, length, offset);
    if (scan.stopped) return ScanStatus::kStopped;
  }
  if (stream_failed(s)) return ScanStatus::kReadError;
  // A line after the last separator: the data must deliver at least one character there.
  if (scan.pending && scan.last_delivered >= scan.pending_start) {
    if (!sink(context, scan.pending_start)) return ScanStatus::kStopped;
  }
  return ScanStatus::kDone;
}
