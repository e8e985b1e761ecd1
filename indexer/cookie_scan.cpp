#include "indexer/cookie_scan.h"

#include <bit>
#include <cstring>

#include "formats/cookie_format.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

// Records gathered before they are handed to the sink: 2 KiB of offsets, as more saved no
// time that could be measured.
constexpr size_t kScanBatch = 256;

struct Scan {
  CookieSink sink;
  void* context;
  bool stopped;
  size_t held;  // records in `batch`, always fewer than kScanBatch between separators
  int64_t batch[kScanBatch];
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

// Hands the records gathered to the sink, unless it refused some before.
void hand_over(Scan* scan) {
  if (scan->held > 0 && !scan->stopped) {
    scan->stopped = !scan->sink(scan->context, scan->batch, scan->held);
  }
  scan->held = 0;
}

// The separator line from `start` to its line feed. The line between the last separator
// and this one, if any stands there, is the first line of a cookie; the record is written
// always and counted only then, as a cookie follows nearly every separator.
inline void separator(Scan* scan, int64_t start, int64_t line_feed) {
  scan->batch[scan->held] = scan->pending_start;
  scan->held += static_cast<size_t>(scan->pending & (scan->pending_start != start));
  scan->pending = true;
  scan->pending_start = line_feed + 1;
  if (scan->held == kScanBatch) hand_over(scan);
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
    if (c == '\n' && scan->stars == 2) {
      separator(scan, scan->line_start, offset + static_cast<int64_t>(i));
    }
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

// Carries the state of the line in progress over to the next run.
void finish_run(Scan* scan, const unsigned char* data, size_t length, int64_t offset) {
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

// The separator line as it nearly always stands, "**" CR LF, read as one little-endian word.
constexpr uint32_t kPlainSeparator = 0x0A0D2A2Au;

// The star at data[at]: opens a separator line when nothing but CRs stands before it on
// its line. Decides that line, or follows it as a candidate into the next run. Returns
// the index from which the search for stars goes on.
inline size_t look_at_star(Scan* scan, const unsigned char* data, size_t at, size_t length,
                           int64_t offset) {
  if (at > 0 && at + 4 <= length && data[at - 1] == '\n') {
    uint32_t word;
    memcpy(&word, data + at, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
    if (word == kPlainSeparator) {
      separator(scan, offset + static_cast<int64_t>(at), offset + static_cast<int64_t>(at) + 3);
      return at + 4;
    }
  }
  size_t k = at;
  while (k > 0 && data[k - 1] == '\r') --k;
  const bool line_start = k > 0 ? data[k - 1] == '\n' : scan->line_blank;
  if (!line_start) return at + 1;
  if (k > 0) scan->line_start = offset + static_cast<int64_t>(k);
  scan->candidate = true;
  scan->stars = 0;
  return follow_candidate(scan, data, at, length, offset);
}

// look_at_star for each of the `count` places from `i` on, with the separator line as it
// nearly always stands decided at once and the state it changes held in registers
// meanwhile. Every place from `i` on must have a byte before it in the run and three after
// it, in the run or in the zero bytes after its end (kScanPadding). Returns the index from
// which the search for stars goes on.
inline size_t look_at_places(Scan* scan, const unsigned char* data, const uint32_t* places,
                             size_t count, size_t i, size_t length, int64_t offset) {
  int64_t* const batch = scan->batch;
  size_t held = scan->held;
  bool pending = scan->pending;
  int64_t pending_start = scan->pending_start;
  for (size_t k = 0; k < count; ++k) {
    const size_t at = places[k];
    if (at < i) continue;  // passed by a line followed from a star before it
    uint32_t word;
    memcpy(&word, data + at, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
    if (word == kPlainSeparator && data[at - 1] == '\n') {
      const int64_t start = offset + static_cast<int64_t>(at);
      batch[held] = pending_start;
      held += static_cast<size_t>(pending & (pending_start != start));
      pending = true;
      pending_start = start + 4;
      i = at + 4;
      if (held < kScanBatch) continue;
      scan->held = held;
      hand_over(scan);
      held = 0;
      continue;
    }
    scan->held = held;
    scan->pending = pending;
    scan->pending_start = pending_start;
    i = look_at_star(scan, data, at, length, offset);
    held = scan->held;
    pending = scan->pending;
    pending_start = scan->pending_start;
  }
  scan->held = held;
  scan->pending = pending;
  scan->pending_start = pending_start;
  return i;
}

// Finding the stars of a run without starting a search anew at each: a block of bytes at
// a time gives a mask of its stars, one bit for each (the lowest for the first byte), and
// they are taken from the mask in turn. The same compares note any end-of-data byte among
// the bytes, in `ends`, so that the data is read once.
struct WordBlock {  // eight bytes at a time, on any machine: the high bit of each byte
  static constexpr size_t kBytes = 8;
  static constexpr int kBitsPerByte = 8;
  using Ends = uint64_t;
  static uint64_t load(const unsigned char* p) {
    uint64_t word;
    memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
  }
  // The high bit of each byte of `word` that equals `c`: no carry runs from one byte into
  // the next, so no other byte gets it.
  static uint64_t equal(uint64_t word, unsigned char c) {
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    const uint64_t x = word ^ (0x0101010101010101ull * c);
    return ~(((x & kLow7) + kLow7) | x | kLow7);
  }
  static uint64_t stars(const unsigned char* p) { return equal(load(p), '*'); }
  static uint64_t all_stars(const unsigned char* p, Ends* ends) {
    const uint64_t word = load(p);
    *ends |= equal(word, kEndOfData);
    return equal(word, '*');
  }
  static bool any(const Ends& ends) { return ends != 0; }
};

#if defined(__SSE2__)
struct Sse2Block {  // sixty-four bytes at a time by SSE2 compares: one bit for each byte
  static constexpr size_t kBytes = 64;
  static constexpr int kBitsPerByte = 1;
  using Ends = __m128i;
  static uint64_t stars(const unsigned char* p) {
    const __m128i v0 = stars16(p);
    const __m128i v1 = stars16(p + 16);
    const __m128i v2 = stars16(p + 32);
    const __m128i v3 = stars16(p + 48);
    // Most blocks hold no star: one test for all four parts.
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(v0, v1), _mm_or_si128(v2, v3))) == 0) return 0;
    return mask16(v0) | mask16(v1) << 16 | mask16(v2) << 32 | mask16(v3) << 48;
  }
  static uint64_t all_stars(const unsigned char* p, Ends* ends) {
    uint64_t mask = 0;
    for (int part = 0; part < 4; ++part) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
      *ends = _mm_or_si128(*ends, _mm_cmpeq_epi8(v, _mm_set1_epi8(kEndOfData)));
      mask |= mask16(_mm_cmpeq_epi8(v, _mm_set1_epi8('*'))) << (16 * part);
    }
    return mask;
  }
  static bool any(const Ends& ends) { return _mm_movemask_epi8(ends) != 0; }
  static __m128i stars16(const unsigned char* p) {
    return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi8('*'));
  }
  static uint64_t mask16(__m128i v) {
    return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(v)));
  }
};
#endif

#if defined(__x86_64__) && defined(__SSE2__)
struct Avx2Block : Sse2Block {  // the same, by AVX2 compares of thirty-two bytes
  using Ends = __m256i;
  [[gnu::target("avx2,bmi")]] static uint64_t all_stars(const unsigned char* p, Ends* ends) {
    return mask32(p, ends) | mask32(p + 32, ends) << 32;
  }
  [[gnu::target("avx2,bmi")]] static uint64_t mask32(const unsigned char* p, Ends* ends) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    *ends = _mm256_or_si256(*ends, _mm256_cmpeq_epi8(v, _mm256_set1_epi8(kEndOfData)));
    const int mask = _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('*')));
    return static_cast<uint64_t>(static_cast<uint32_t>(mask));
  }
  [[gnu::target("avx2,bmi")]] static bool any(const Ends& ends) {
    return !_mm256_testz_si256(ends, ends);
  }
  static size_t gather(const unsigned char* data, size_t block, uint32_t* places, bool* ended);
};
#endif

// A star directly after another never opens a separator line: only the first star of each
// run of stars is looked at (one of the pair, as a rule).
template <typename Block>
inline uint64_t first_stars(uint64_t stars) {
  return stars & ~(stars << Block::kBitsPerByte);
}

// Bytes whose stars are gathered before any is looked at.
constexpr size_t kChunk = 4096;

// Where the stars fall gives no pattern to guess, and a branch on it would be guessed wrong
// at nearly every cookie: the places of the first stars of the kChunk bytes from
// data[block] are gathered without one for the first star of each block (a block holds
// none or one, as a rule; two or more in a few hundredths of the blocks of short cookies).
// Returns their number, and tells in *ended whether an end-of-data byte lies among the
// bytes; at most kChunk / 2 + 1 places are written.
template <typename Block>
size_t gather_places(const unsigned char* data, size_t block, uint32_t* places, bool* ended) {
  size_t count = 0;
  typename Block::Ends ends{};
  const auto place = [](size_t at, uint64_t stars) {
    const auto bit = static_cast<size_t>(std::countr_zero(stars));
    return static_cast<uint32_t>(at + bit / Block::kBitsPerByte);
  };
  for (const size_t end = block + kChunk; block < end; block += 2 * Block::kBytes) {
    uint64_t first = first_stars<Block>(Block::all_stars(data + block, &ends));
    uint64_t second = first_stars<Block>(Block::all_stars(data + block + Block::kBytes, &ends));
    // The place is written always and counted only when there is a star: a mask without
    // one gives the place just past its block (countr_zero of 0 is 64).
    places[count] = place(block, first);
    count += first != 0;
    first &= first - 1;
    if (__builtin_expect(first != 0, 0)) {
      for (; first != 0; first &= first - 1) places[count++] = place(block, first);
    }
    places[count] = place(block + Block::kBytes, second);
    count += second != 0;
    second &= second - 1;
    if (__builtin_expect(second != 0, 0)) {
      for (; second != 0; second &= second - 1) {
        places[count++] = place(block + Block::kBytes, second);
      }
    }
  }
  *ended = Block::any(ends);
  return count;
}

#if defined(__x86_64__) && defined(__SSE2__)
[[gnu::target("avx2,bmi"), gnu::flatten]] size_t Avx2Block::gather(const unsigned char* data,
                                                                   size_t block, uint32_t* places,
                                                                   bool* ended) {
  return gather_places<Avx2Block>(data, block, places, ended);
}
#endif

template <typename Block>
size_t gather(const unsigned char* data, size_t block, uint32_t* places, bool* ended) {
  if constexpr (requires { Block::gather(data, block, places, ended); }) {
    return Block::gather(data, block, places, ended);
  } else {
    return gather_places<Block>(data, block, places, ended);
  }
}

// Scans the `length` raw bytes at data, from file offset `offset`, up to the first
// end-of-data byte. Returns true when it met one: the data ends there.
template <typename Block>
bool scan_run(Scan* scan, const unsigned char* data, size_t length, int64_t offset) {
  // A candidate stops at the first byte that is neither a star nor a CR, an end-of-data
  // byte among them, so the bytes it passes hold none.
  size_t i = scan->candidate ? follow_candidate(scan, data, 0, length, offset) : 0;
  // A star that opens the run has no byte before it there: it is looked at alone.
  if (i == 0 && length > 0 && data[0] == '*') i = look_at_star(scan, data, 0, length, offset);
  size_t block = i;
  bool ended = false;
  // Chunk by chunk: the places of the stars first, then each looked at in turn.
  uint32_t places[kChunk / 2 + 1];
  while (length - block >= kChunk && !scan->stopped) {
    size_t count = gather<Block>(data, block, places, &ended);
    if (__builtin_expect(ended, 0)) {
      // The data ends in this chunk: its places up to there are looked at one by one.
      const auto* eod = static_cast<const unsigned char*>(memchr(data + block, kEndOfData, kChunk));
      length = static_cast<size_t>(eod - data);
      for (size_t k = 0; k < count && places[k] < length && !scan->stopped; ++k) {
        if (places[k] >= i) i = look_at_star(scan, data, places[k], length, offset);
      }
      block = length;
      break;
    }
    block += kChunk;
    i = look_at_places(scan, data, places, count, i, length, offset);
    if (i > block) block = i;  // a candidate followed past the chunk
  }
  if (!ended && length > block) {
    if (const void* eod = memchr(data + block, kEndOfData, length - block)) {
      length = static_cast<size_t>(static_cast<const unsigned char*>(eod) - data);
      ended = true;
    }
  }
  while (block < length && length - block >= Block::kBytes && !scan->stopped) {
    uint64_t stars = first_stars<Block>(Block::stars(data + block));
    if (stars != 0) {
      for (; stars != 0; stars &= stars - 1) {
        const auto bit = static_cast<size_t>(std::countr_zero(stars));
        const size_t at = block + bit / Block::kBitsPerByte;
        if (at >= i) i = look_at_star(scan, data, at, length, offset);
      }
      if (scan->stopped) break;
      // A candidate followed past the block: go on where it was decided.
      if (i > block + Block::kBytes) block = i - Block::kBytes;
    }
    block += Block::kBytes;
  }
  for (size_t at = block < i ? i : block; at < length && !scan->stopped;) {
    if (data[at] != '*' || (at > 0 && data[at - 1] == '*')) {
      ++at;
      continue;
    }
    at = i = look_at_star(scan, data, at, length, offset);
  }
  finish_run(scan, data, length, offset);
  hand_over(scan);  // a refusal is seen before the next read
  return ended;
}

// The end of the data: a line after the last separator is a cookie's first line when the
// data delivers at least one character there.
ScanStatus finish_scan(Scan* scan) {
  if (scan->pending && scan->last_delivered >= scan->pending_start) {
    scan->batch[scan->held++] = scan->pending_start;
    hand_over(scan);
  }
  return scan->stopped ? ScanStatus::kStopped : ScanStatus::kDone;
}

using ScanRun = bool (*)(Scan*, const unsigned char*, size_t, int64_t);

ScanRun scan_run_by(ScanPath path) {
#if defined(__SSE2__)
  if (path == ScanPath::kSse2) return scan_run<Sse2Block>;
#endif
#if defined(__x86_64__) && defined(__SSE2__)
  if (path == ScanPath::kAvx2) return scan_run<Avx2Block>;
#endif
  (void)path;
  return scan_run<WordBlock>;
}

// A scan that begins at `start`, the start of a line.
void begin_scan(Scan* scan, CookieSink sink, void* context, int64_t start) {
  *scan = Scan{};
  scan->sink = sink;
  scan->context = context;
  scan->line_start = start;
  scan->line_blank = true;
  scan->last_delivered = -1;
}

// The fastest path the machine has.
ScanPath fastest_path() {
  ScanPath path = ScanPath::kWords;
  if (scan_path_available(ScanPath::kSse2)) path = ScanPath::kSse2;
  if (scan_path_available(ScanPath::kAvx2)) path = ScanPath::kAvx2;
  return path;
}

// Zero bytes after the bytes read, so that the last places of a run may be read as the
// first bytes of a separator line without a test of the run's length.
constexpr size_t kScanPadding = 4;

Scan scan_state;
alignas(64) unsigned char scan_buffer[kScanRead + kScanPadding];

}  // namespace

bool scan_path_available(ScanPath path) {
  switch (path) {
    case ScanPath::kWords: return true;
    case ScanPath::kSse2:
#if defined(__SSE2__)
      return true;
#else
      return false;
#endif
    case ScanPath::kAvx2:
#if defined(__x86_64__) && defined(__SSE2__)
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
#else
      return false;
#endif
  }
  return false;
}

ScanStatus scan_cookies(TextStream* s, CookieSink sink, void* context) {
  return scan_cookies_by(s, sink, context, fastest_path());
}

ScanStatus scan_cookies_by(TextStream* s, CookieSink sink, void* context, ScanPath path) {
  const ScanRun run = scan_run_by(path);
  Scan* scan = &scan_state;
  int64_t at = stream_position(s);
  begin_scan(scan, sink, context, at);
  if (s->failed) return ScanStatus::kReadError;
  if (s->data_ended) return ScanStatus::kDone;  // a text-mode read there delivers nothing
  for (bool first = true;; first = false) {
    // Reads end at multiples of kScanRead in the file, as the page cache holds it.
    const size_t want = kScanRead - static_cast<size_t>(at % static_cast<int64_t>(kScanRead));
    const ssize_t n = stream_read_at(s, at, scan_buffer, want);
    if (n < 0) return ScanStatus::kReadError;
    if (n == 0) break;
    memset(scan_buffer + n, 0, kScanPadding);
    size_t from = 0;
    if (first && at == 0 && has_byte_order_mark(scan_buffer, static_cast<size_t>(n))) {
      from = kByteOrderMarkSize;
      begin_scan(scan, sink, context, static_cast<int64_t>(from));
    }
    const bool ended = run(scan, scan_buffer + from, static_cast<size_t>(n) - from,
                           at + static_cast<int64_t>(from));
    if (scan->stopped) return ScanStatus::kStopped;
    if (ended) break;
    at += n;
  }
  return finish_scan(scan);
}
