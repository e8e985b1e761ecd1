#include "indexer/cookie_scan.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>

#include "formats/cookie_format.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

// Records gathered before they are handed to the sink.
constexpr size_t kScanBatch = 1024;

struct Scan {
  CookieSink sink;
  void* context;
  bool stopped;
  size_t held;  // records in `batch`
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
  int64_t first_separator;  // where the first separator line begins, once `pending`
};

// Hands the records gathered to the sink, unless it refused some before.
void hand_over(Scan* scan) {
  if (scan->held > 0 && !scan->stopped) {
    scan->stopped = !scan->sink(scan->context, scan->batch, scan->held);
  }
  scan->held = 0;
}

void separator(Scan* scan, int64_t start, int64_t line_feed) {
  // A line between the last separator and this one is the first line of a cookie.
  if (scan->pending && scan->pending_start != start) {
    scan->batch[scan->held] = scan->pending_start;
    if (++scan->held == kScanBatch) hand_over(scan);
  }
  if (!scan->pending) scan->first_separator = start;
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

// The star at data[at]: opens a separator line when nothing but CRs stands before it on
// its line. Decides that line, or follows it as a candidate into the next run. Returns
// the index from which the search for stars goes on.
inline size_t look_at_star(Scan* scan, const unsigned char* data, size_t at, size_t length,
                           int64_t offset) {
  if (at > 0 && data[at - 1] == '\n' && at + 4 <= length && data[at + 1] == '*' &&
      data[at + 2] == '\r' && data[at + 3] == '\n') {
    // The separator line as it nearly always stands.
    separator(scan, offset + static_cast<int64_t>(at), offset + static_cast<int64_t>(at) + 3);
    return at + 4;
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

// Finding the stars of a run without starting a search anew at each: a block of bytes at
// a time gives a mask of its stars, one bit for each (the lowest for the first byte), and
// they are taken from the mask in turn.
struct WordBlock {  // eight bytes at a time, on any machine: the high bit of each byte
  static constexpr size_t kBytes = 8;
  static constexpr int kBitsPerByte = 8;
  static uint64_t stars(const unsigned char* p) {
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    uint64_t word;
    memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    // No carry runs from one byte into the next, so only the stars get their high bit.
    const uint64_t x = word ^ (0x0101010101010101ull * '*');
    return ~(((x & kLow7) + kLow7) | x | kLow7);
  }
  static uint64_t all_stars(const unsigned char* p) { return stars(p); }
};

#if defined(__SSE2__)
struct Sse2Block {  // sixty-four bytes at a time by SSE2 compares: one bit for each byte
  static constexpr size_t kBytes = 64;
  static constexpr int kBitsPerByte = 1;
  static uint64_t stars(const unsigned char* p) {
    const __m128i v0 = stars16(p);
    const __m128i v1 = stars16(p + 16);
    const __m128i v2 = stars16(p + 32);
    const __m128i v3 = stars16(p + 48);
    // Most blocks hold no star: one test for all four parts.
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(v0, v1), _mm_or_si128(v2, v3))) == 0) return 0;
    return mask16(v0) | mask16(v1) << 16 | mask16(v2) << 32 | mask16(v3) << 48;
  }
  // The same without a test for a block that holds no star.
  static uint64_t all_stars(const unsigned char* p) {
    return mask16(stars16(p)) | mask16(stars16(p + 16)) << 16 | mask16(stars16(p + 32)) << 32 |
           mask16(stars16(p + 48)) << 48;
  }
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
  [[gnu::target("avx2")]] static uint64_t all_stars(const unsigned char* p) {
    return mask32(p) | mask32(p + 32) << 32;
  }
  [[gnu::target("avx2")]] static uint64_t mask32(const unsigned char* p) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const int mask = _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('*')));
    return static_cast<uint64_t>(static_cast<uint32_t>(mask));
  }
  static size_t gather(const unsigned char* data, size_t block, uint32_t* places);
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
// data[block] are gathered without one (a block holds one star, as a rule). Returns their
// number; at most kChunk / 2 + 1 places are written.
template <typename Block>
size_t gather_places(const unsigned char* data, size_t block, uint32_t* places) {
  size_t count = 0;
  for (const size_t end = block + kChunk; block < end; block += Block::kBytes) {
    const uint64_t stars = first_stars<Block>(Block::all_stars(data + block));
    uint64_t rest = stars & (stars - 1);
    // The place of the first star, written always and counted only when there is one (the
    // top bit gives a mask without stars a place, which is then not counted).
    const auto first = static_cast<size_t>(std::countr_zero(stars | 1ull << 63));
    places[count] = static_cast<uint32_t>(block + first / Block::kBitsPerByte);
    count += static_cast<size_t>((stars | (0 - stars)) >> 63);
    if (__builtin_expect(rest != 0, 0)) {
      for (; rest != 0; rest &= rest - 1) {
        const auto bit = static_cast<size_t>(std::countr_zero(rest));
        places[count++] = static_cast<uint32_t>(block + bit / Block::kBitsPerByte);
      }
    }
  }
  return count;
}

#if defined(__x86_64__) && defined(__SSE2__)
[[gnu::target("avx2"), gnu::flatten]] size_t Avx2Block::gather(const unsigned char* data,
                                                              size_t block, uint32_t* places) {
  return gather_places<Avx2Block>(data, block, places);
}
#endif

template <typename Block>
size_t gather(const unsigned char* data, size_t block, uint32_t* places) {
  if constexpr (requires { Block::gather(data, block, places); }) {
    return Block::gather(data, block, places);
  } else {
    return gather_places<Block>(data, block, places);
  }
}

template <typename Block>
void scan_run(Scan* scan, const unsigned char* data, size_t length, int64_t offset) {
  size_t i = scan->candidate ? follow_candidate(scan, data, 0, length, offset) : 0;
  size_t block = i;
  // Chunk by chunk: the places of the stars first, then each looked at in turn.
  uint32_t places[kChunk / 2 + 1];
  while (length - block >= kChunk && !scan->stopped) {
    const size_t count = gather<Block>(data, block, places);
    block += kChunk;
    for (size_t k = 0; k < count; ++k) {
      if (places[k] >= i) i = look_at_star(scan, data, places[k], length, offset);
    }
    if (i > block) block = i;  // a candidate followed past the chunk
  }
  while (length - block >= Block::kBytes && !scan->stopped) {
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

using ScanRun = void (*)(Scan*, const unsigned char*, size_t, int64_t);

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

// Sharing a scan among threads. The data is cut into pieces of plan.piece_bytes: piece k
// begins after the first line feed at or after its nominal start k * piece_bytes - 1 (the
// first piece at the scan's start) and ends where piece k + 1 begins, so that every piece
// begins a line and a scan of it starts afresh. The workers take the pieces in turn and
// scan each into a slot of a ring; the thread that called takes the slots in file order,
// joins what one piece left pending to the next, and hands their records to the sink. A
// ring of twice as many slots as workers keeps the workers busy while the sink lags behind
// one of them, and bounds what is held.

constexpr int kMostWorkers = 8;
constexpr int kSlotsPerWorker = 2;

enum class SlotState : uint8_t { kFree, kScanning, kScanned };

struct Slot {
  SlotState state;
  int64_t piece;
  bool failed;      // a read failed
  bool data_ended;  // the end-of-data byte lies in this piece
  // What the piece's scan left: its records, and what the next piece must know.
  size_t count;
  int64_t* records;  // room for every record a piece can give
  bool pending;
  int64_t first_separator, pending_start, last_delivered;
};

struct Sharing {
  const TextStream* stream;
  ScanRun run;
  int64_t start;
  size_t piece_bytes;
  int64_t pieces;
  int slots;
  Slot ring[kMostWorkers * kSlotsPerWorker];
  unsigned char* buffers;  // the stream's own, idle meanwhile: `read_size` for each worker
  size_t read_size;        // bytes a worker reads at once
  int64_t next_piece;      // the next piece a worker takes
  std::atomic<bool> quit;  // the scan is called off: seen by the workers between reads
};

// The workers. They are started when a scan first needs them, numbered from 0, and then
// wait for the next scan to the end of the process: a thread that ends brings in more
// pages of the C library than the scan of a gigabyte holds. The thread that calls sets up
// `sharing` before it posts a scan; `started` is its own, and the rest is guarded by `lock`.
struct Crew {
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t posted = PTHREAD_COND_INITIALIZER;   // a scan was posted: the workers wait
  pthread_cond_t scanned = PTHREAD_COND_INITIALIZER;  // a slot was scanned: the caller waits
  pthread_cond_t freed = PTHREAD_COND_INITIALIZER;    // a slot was freed, or the scan called
                                                      // off: the workers wait
  pthread_cond_t left = PTHREAD_COND_INITIALIZER;     // the last worker left the scan
  int started;        // workers running
  uint64_t scan;      // the number of the scan posted last
  int seats;          // the workers that take part in it: those numbered below
  int busy;           // of them, those that have not yet left it
  Sharing sharing;    // the scan posted
};

Crew crew;  // one scan is shared at a time

bool keep_records(void* context, const int64_t* offsets, size_t count) {
  Slot* slot = static_cast<Slot*>(context);
  memcpy(slot->records + slot->count, offsets, count * sizeof *offsets);
  slot->count += count;
  return true;
}

int64_t nominal_start(const Sharing* sharing, int64_t piece) {
  return sharing->start + piece * static_cast<int64_t>(sharing->piece_bytes);
}

// Scans piece `piece` into `slot`. It begins after the first line feed at or after its
// nominal start less one (the first piece at the start), and ends with the first line feed
// at or after the next piece's nominal start less one; the last piece runs to the end of
// the file.
void scan_piece(Sharing* sharing, unsigned char* buffer, int64_t piece, Slot* slot) {
  slot->count = 0;
  slot->failed = slot->data_ended = false;
  const bool last_piece = piece + 1 == sharing->pieces;
  const int64_t end_search = nominal_start(sharing, piece + 1) - 1;
  int64_t at = piece == 0 ? sharing->start : nominal_start(sharing, piece) - 1;
  bool begun = piece == 0;  // the line feed before the piece's first line was found
  Scan scan;
  begin_scan(&scan, keep_records, slot, at);
  for (bool done = false; !done && !sharing->quit.load(std::memory_order_relaxed);) {
    const ssize_t n = stream_read_at(sharing->stream, at, buffer, sharing->read_size);
    if (n <= 0) {
      slot->failed = n < 0;
      break;
    }
    size_t first = 0, length = static_cast<size_t>(n);
    if (!begun) {
      // A line feed at or after end_search begins no line of this piece: a line from the
      // piece before runs past its end, and it holds nothing.
      size_t search = length;
      if (!last_piece && at + n > end_search) search = static_cast<size_t>(end_search - at);
      const void* lf = memchr(buffer, '\n', search);
      if (lf == nullptr) {
        if (search < length) break;
        at += n;
        continue;
      }
      first = static_cast<size_t>(static_cast<const unsigned char*>(lf) - buffer) + 1;
      begun = true;
      begin_scan(&scan, keep_records, slot, at + static_cast<int64_t>(first));
    }
    if (!last_piece && at + n > end_search) {
      const size_t from = at >= end_search ? first : static_cast<size_t>(end_search - at);
      const size_t search = from > first ? from : first;
      const void* lf = memchr(buffer + search, '\n', length - search);
      if (lf != nullptr) {
        length = static_cast<size_t>(static_cast<const unsigned char*>(lf) - buffer) + 1;
        done = true;
      }
    }
    const void* eod = memchr(buffer + first, kEndOfData, length - first);
    if (eod != nullptr) {
      length = static_cast<size_t>(static_cast<const unsigned char*>(eod) - buffer);
      slot->data_ended = done = true;
    }
    if (length > first) {
      sharing->run(&scan, buffer + first, length - first, at + static_cast<int64_t>(first));
    }
    at += static_cast<int64_t>(length);
  }
  slot->pending = scan.pending;
  slot->first_separator = scan.first_separator;
  slot->pending_start = scan.pending_start;
  slot->last_delivered = scan.last_delivered;
}

// Takes pieces of the scan posted until none is left or the scan is called off.
void take_pieces(Crew* c, int number) {
  Sharing* sharing = &c->sharing;
  unsigned char* buffer = sharing->buffers + static_cast<size_t>(number) * sharing->read_size;
  for (;;) {
    const int64_t piece = sharing->next_piece;
    if (sharing->quit.load(std::memory_order_relaxed) || piece == sharing->pieces) return;
    Slot* slot = &sharing->ring[piece % sharing->slots];
    if (slot->state != SlotState::kFree) {
      pthread_cond_wait(&c->freed, &c->lock);
      continue;
    }
    ++sharing->next_piece;
    slot->state = SlotState::kScanning;
    slot->piece = piece;
    pthread_mutex_unlock(&c->lock);
    scan_piece(sharing, buffer, piece, slot);
    pthread_mutex_lock(&c->lock);
    slot->state = SlotState::kScanned;
    pthread_cond_signal(&c->scanned);
  }
}

void* work(void* argument) {
  const int number = static_cast<int>(reinterpret_cast<intptr_t>(argument));
  Crew* c = &crew;
  // The last scan this worker took part in or sat out. One started after a scan sees that
  // scan and sits it out: its number is past the seats of any scan before it.
  uint64_t seen = 0;
  pthread_mutex_lock(&c->lock);
  for (;;) {
    while (c->scan == seen) pthread_cond_wait(&c->posted, &c->lock);
    seen = c->scan;
    if (number >= c->seats) continue;
    take_pieces(c, number);
    if (--c->busy == 0) pthread_cond_signal(&c->left);
  }
}

// Brings the crew up to `count` workers, started with every signal blocked so that signals
// reach the thread that called, as without them. Returns the number running.
int gather_crew(Crew* c, int count) {
  if (c->started >= count) return count;
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  pthread_attr_t detached;
  pthread_attr_init(&detached);
  pthread_attr_setdetachstate(&detached, PTHREAD_CREATE_DETACHED);
  for (; c->started < count; ++c->started) {
    pthread_t thread;
    void* number = reinterpret_cast<void*>(static_cast<intptr_t>(c->started));
    if (pthread_create(&thread, &detached, work, number) != 0) break;
  }
  pthread_attr_destroy(&detached);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return c->started;
}

// Posts the scan in c->sharing to the first `seats` workers.
void post_scan(Crew* c, int seats) {
  pthread_mutex_lock(&c->lock);
  c->seats = c->busy = seats;
  ++c->scan;
  pthread_cond_broadcast(&c->posted);
  pthread_mutex_unlock(&c->lock);
}

// Calls the scan off, if it is not done, and waits until every worker has left it.
void end_scan(Crew* c) {
  c->sharing.quit.store(true, std::memory_order_relaxed);
  pthread_mutex_lock(&c->lock);
  pthread_cond_broadcast(&c->freed);
  while (c->busy > 0) pthread_cond_wait(&c->left, &c->lock);
  pthread_mutex_unlock(&c->lock);
}

// Takes the scanned pieces in file order and hands their records to the sink.
ScanStatus gather_pieces(Crew* c, CookieSink sink, void* context) {
  Sharing* sharing = &c->sharing;
  Scan joined;  // the state carried from piece to piece, and the sink's batch
  begin_scan(&joined, sink, context, sharing->start);
  for (int64_t piece = 0; piece < sharing->pieces; ++piece) {
    Slot* slot = &sharing->ring[piece % sharing->slots];
    pthread_mutex_lock(&c->lock);
    while (slot->state != SlotState::kScanned || slot->piece != piece) {
      pthread_cond_wait(&c->scanned, &c->lock);
    }
    pthread_mutex_unlock(&c->lock);
    if (slot->failed) return ScanStatus::kReadError;
    if (slot->pending) {
      // The piece's first separator decides the line left pending before it, as it would
      // in a scan of the whole, and its last one leaves what is pending now.
      separator(&joined, slot->first_separator, slot->pending_start - 1);
      hand_over(&joined);
    }
    if (!joined.stopped && slot->count > 0) {
      joined.stopped = !sink(context, slot->records, slot->count);
    }
    if (joined.stopped) return ScanStatus::kStopped;
    if (slot->last_delivered > joined.last_delivered) joined.last_delivered = slot->last_delivered;
    const bool data_ended = slot->data_ended;
    pthread_mutex_lock(&c->lock);
    slot->state = SlotState::kFree;
    pthread_cond_signal(&c->freed);  // it lets one piece be taken
    pthread_mutex_unlock(&c->lock);
    if (data_ended) break;
  }
  return finish_scan(&joined);
}

// The processors this thread may run on.
int processors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return CPU_COUNT(&set);
}

ScanStatus scan_by_plan(TextStream* s, CookieSink sink, void* context, const ScanPlan& plan,
                        int64_t left);

// The fastest path the machine has.
ScanPath fastest_path() {
  ScanPath path = ScanPath::kWords;
  if (scan_path_available(ScanPath::kSse2)) path = ScanPath::kSse2;
  if (scan_path_available(ScanPath::kAvx2)) path = ScanPath::kAvx2;
  return path;
}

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
      return __builtin_cpu_supports("avx2");
#else
      return false;
#endif
  }
  return false;
}

ScanStatus scan_cookies(TextStream* s, CookieSink sink, void* context) {
  ScanPlan plan{fastest_path(), 1, kScanPieceBytes};
  const int64_t left = stream_size(s) - stream_position(s);
  if (left >= kShareScanFrom) {
    plan.workers = processors();
    if (plan.workers > kScanWorkers) plan.workers = kScanWorkers;
  }
  return scan_by_plan(s, sink, context, plan, left);
}

ScanStatus scan_cookies_by(TextStream* s, CookieSink sink, void* context, ScanPath path) {
  const ScanRun run = scan_run_by(path);
  Scan scan;
  begin_scan(&scan, sink, context, stream_position(s));
  const unsigned char* data = nullptr;
  size_t length = 0;
  for (;;) {
    int64_t offset = stream_position(s);
    if (!stream_read_raw(s, &data, &length)) break;
    run(&scan, data, length, offset);
    if (scan.stopped) return ScanStatus::kStopped;
  }
  if (stream_failed(s)) return ScanStatus::kReadError;
  return finish_scan(&scan);
}

ScanStatus scan_cookies_planned(TextStream* s, CookieSink sink, void* context,
                                const ScanPlan& plan) {
  return scan_by_plan(s, sink, context, plan, stream_size(s) - stream_position(s));
}

namespace {

// scan_cookies_planned over the `left` bytes from the stream's position.
ScanStatus scan_by_plan(TextStream* s, CookieSink sink, void* context, const ScanPlan& plan,
                        int64_t left) {
  const int64_t start = stream_position(s);
  const int asked = plan.workers < kMostWorkers ? plan.workers : kMostWorkers;
  const bool shared = asked >= 2 && plan.piece_bytes >= 2 &&
                      left > static_cast<int64_t>(plan.piece_bytes) &&
                      s->mode == StreamMode::kText && !s->data_ended;
  // Workers are started only for a scan that is shared.
  const int workers = shared ? gather_crew(&crew, asked) : 1;
  if (workers < 2) return scan_cookies_by(s, sink, context, plan.path);
  Sharing* sharing = &crew.sharing;
  sharing->stream = s;
  sharing->run = scan_run_by(plan.path);
  sharing->start = start;
  sharing->piece_bytes = plan.piece_bytes;
  sharing->pieces = (left + static_cast<int64_t>(plan.piece_bytes) - 1) /
                    static_cast<int64_t>(plan.piece_bytes);
  // A separator line takes at least 3 bytes, and every record of a piece is handed out at
  // a separator that begins before the next piece's nominal start.
  const size_t record_room = plan.piece_bytes / 3 + 2;
  sharing->slots = workers * kSlotsPerWorker;
  sharing->next_piece = 0;
  sharing->quit.store(false, std::memory_order_relaxed);
  // The slots' records: only the pages that they fill are ever touched.
  const size_t mapped = static_cast<size_t>(sharing->slots) * record_room * sizeof(int64_t);
  void* memory = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return scan_cookies_by(s, sink, context, plan.path);
  for (int k = 0; k < sharing->slots; ++k) {
    sharing->ring[k] = Slot{};
    sharing->ring[k].records = static_cast<int64_t*>(memory) + static_cast<size_t>(k) * record_room;
  }
  // The workers read by the stream's buffer, cut among them; a small piece needs no more
  // than itself and the start of the next line.
  sharing->buffers = stream_lend_buffer(s);
  sharing->read_size = kStreamBufferSize / static_cast<size_t>(workers);
  if (sharing->read_size > plan.piece_bytes + 64) sharing->read_size = plan.piece_bytes + 64;
  post_scan(&crew, workers);
  const ScanStatus status = gather_pieces(&crew, sink, context);
  end_scan(&crew);
  munmap(memory, mapped);
  return status;
}

}  // namespace
