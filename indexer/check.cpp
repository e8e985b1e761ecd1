#include "indexer/check.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dos/console.h"
#include "dos/name_case.h"
#include "formats/charset.h"
#include "formats/cookie_format.h"
#include "formats/rows.h"
#include "formats/text_stream.h"
#include "paths/follow.h"

namespace {

// One cookie as the first pass over its file found it.
struct Cookie {
  int64_t offset;     // of its first line, as the index holds it
  uint64_t line;      // the number of its first line, from 1
  uint64_t length;    // the bytes the door reads of it, CRs dropped, up to its end
  bool open_end;      // its last line has no line feed: the door shows one after it
  uint64_t hash;      // of the text shown: those bytes, and that line feed
  bool utf8;          // the door takes it for UTF-8
};

// The length of the text the door shows of `cookie`.
uint64_t shown_length(const Cookie& cookie) { return cookie.length + (cookie.open_end ? 1 : 0); }

struct Cookies {
  Cookie* items;
  size_t count, capacity;
};

bool add_cookie(Cookies* cookies, const Cookie& cookie) {
  if (cookies->count == cookies->capacity) {
    const size_t capacity = cookies->capacity == 0 ? 256 : cookies->capacity * 2;
    void* grown = realloc(cookies->items, capacity * sizeof(Cookie));
    if (grown == nullptr) return false;
    cookies->items = static_cast<Cookie*>(grown);
    cookies->capacity = capacity;
  }
  cookies->items[cookies->count++] = cookie;
  return true;
}

constexpr uint64_t kHashStart = 0xcbf29ce484222325u;  // FNV-1a, 64 bits

uint64_t hash_add(uint64_t hash, const char* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    hash ^= static_cast<unsigned char>(bytes[i]);
    hash *= 0x100000001b3u;
  }
  return hash;
}

TextStream cookie_stream;
TextStream other_stream;  // a second place in the same file, for comparing two cookies
char piece[4096];
char other_piece[sizeof piece];

// The first pass: every cookie as the door finds it, by the rule of the index (a line after
// a whole separator line begins one, at the position before its read). False when the file
// cannot be read to the end of its data, or no memory holds the list.
bool find_cookies(TextStream* s, Cookies* cookies) {
  char mark[kByteOrderMarkSize];
  if (!has_byte_order_mark(mark, stream_read_block(s, mark, 1, sizeof mark))) {
    if (!stream_seek(s, 0, 0)) return false;
  }
  bool at_line_start = true, pending = false, in_cookie = false, ended_line = true;
  uint64_t line = 1;
  Cookie cookie{};
  Utf8Check check;
  auto finish = [&]() {
    if (!in_cookie) return true;
    in_cookie = false;
    cookie.open_end = !ended_line;
    if (cookie.open_end) cookie.hash = hash_add(cookie.hash, "\n", 1);
    cookie.utf8 = utf8_check_is_utf8(&check, false);
    return add_cookie(cookies, cookie);
  };
  for (;;) {
    const int64_t start = stream_position(s);
    size_t n = 0;
    if (!stream_read_line(s, piece, sizeof piece, &n)) break;
    const bool ends_line = piece[n - 1] == '\n';
    if (at_line_start && is_separator_line(piece, n)) {
      if (!finish()) return false;
      pending = true;
    } else {
      if (pending) {
        cookie = Cookie{start, line, 0, false, kHashStart, false};
        utf8_check_init(&check);
        in_cookie = true;
        pending = false;
      }
      if (in_cookie) {
        cookie.length += n;
        cookie.hash = hash_add(cookie.hash, piece, n);
        utf8_check_add(&check, reinterpret_cast<const unsigned char*>(piece), n);
        ended_line = ends_line;
      }
    }
    if (ends_line) ++line;
    at_line_start = ends_line;
    if (stream_at_end(s)) break;
  }
  return !stream_failed(s) && finish();
}

// Whether the index `name` of the directory open at `directory_fd`, opened by the rule of
// paths/follow.h, holds exactly the records of `cookies`. *error gets errno (or kLinkRefused)
// when it cannot be read (0 when it can), *records the whole records it holds.
bool index_fits(int directory_fd, const char* name, const Cookies* cookies, int* error,
                uint64_t* records) {
  *error = 0;
  *records = 0;
  int fd = -1;
  const int opened = path_open(directory_fd, name, O_RDONLY | O_NONBLOCK, 0, &fd);
  struct stat st;
  if (opened != 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = opened != 0 ? opened : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (fd >= 0) close(fd);
    return false;
  }
  *records = static_cast<uint64_t>(st.st_size) / kRecordSize;
  bool fits = static_cast<uint64_t>(st.st_size) == cookies->count * kRecordSize;
  unsigned char bytes[4096 * kRecordSize];
  for (size_t done = 0; fits && done < cookies->count;) {
    size_t want = cookies->count - done;
    if (want > sizeof bytes / kRecordSize) want = sizeof bytes / kRecordSize;
    const ssize_t got = pread(fd, bytes, want * kRecordSize,
                              static_cast<off_t>(done * kRecordSize));
    if (got < 0) {
      *error = errno;
      fits = false;
      break;
    }
    if (static_cast<size_t>(got) != want * kRecordSize) {
      fits = false;
      break;
    }
    for (size_t i = 0; i < want && fits; ++i) {
      fits = decode_cookie_offset(bytes + i * kRecordSize) == cookies->items[done + i].offset;
    }
    done += want;
  }
  close(fd);
  return fits;
}

// The index the door reads for the cookie file at `cookie_path`, by the index's name rule
// over `listing`: of the entries "<name>.IDX" in any case, the first in byte order; else
// "<name>.idx", the one vridx would write. False when the name does not fit.
bool offer_entry(void* context, const char* name) {
  NameChoice* c = static_cast<NameChoice*>(context);
  name_choice_offer(c, name);
  return !c->exact;
}

bool index_path_of(const char* cookie_path, FindData* listing, char* out, size_t capacity) {
  const size_t directory_length = dos_directory_length(cookie_path);
  char lookup[NAME_MAX + 1];
  if (!dos_with_extension(cookie_path + directory_length, kIndexExtension, lookup,
                          sizeof lookup)) {
    return false;
  }
  NameChoice c;
  name_choice_start(&c, lookup);
  find_each_without_case(listing, lookup, offer_entry, &c);
  if (!c.found) {
    dos_with_extension(cookie_path + directory_length, kIndexerIndexExtension, c.chosen,
                       sizeof c.chosen);
  }
  const size_t length = strlen(c.chosen);
  if (directory_length + length + 1 > capacity) return false;
  memcpy(out, cookie_path, directory_length);
  memcpy(out + directory_length, c.chosen, length + 1);
  return true;
}

// Reads up to `capacity` of the `*left` bytes of a cookie that remain on `s`.
size_t read_cookie_part(TextStream* s, char* buffer, size_t capacity, uint64_t* left) {
  const size_t want = *left < capacity ? static_cast<size_t>(*left) : capacity;
  const size_t got = stream_read_block(s, buffer, 1, want);
  *left -= got;
  return got;
}

// Columns of a line as far as it came, on a screen too wide to wrap it.
uint64_t line_columns(const RowCounter* wide) {
  return static_cast<uint64_t>(wide->rows) * wide->columns + wide->column;
}

// The second pass over one cookie: the lines wider than a caller's line, then the rows the
// cookie takes on a caller's screen. Rows are counted as doorhost counts them.
void measure(TextStream* s, const Cookie& cookie) {
  if (!stream_seek(s, cookie.offset, 0)) return;
  RowCounter rows, wide;
  rows_init(&rows, kCheckColumns, cookie.utf8);
  rows_init(&wide, UINT16_MAX, cookie.utf8);
  uint64_t line = cookie.line, left = cookie.length;
  while (left > 0) {
    const size_t got = read_cookie_part(s, piece, sizeof piece, &left);
    if (got == 0) break;
    rows_add(&rows, piece, got);
    for (size_t start = 0; start < got;) {
      const char* feed = static_cast<const char*>(memchr(piece + start, '\n', got - start));
      const size_t end = feed ? static_cast<size_t>(feed - piece) : got;
      rows_add(&wide, piece + start, end - start);
      if (feed == nullptr) break;
      const uint64_t columns = line_columns(&wide);
      if (columns > kCheckWidestLine) {
        console_printf("\n  line %llu is %llu columns wide: more than %u",
                       static_cast<unsigned long long>(line),
                       static_cast<unsigned long long>(columns), kCheckWidestLine);
      }
      rows_init(&wide, UINT16_MAX, cookie.utf8);
      ++line;
      start = end + 1;
    }
  }
  const uint64_t last = line_columns(&wide);  // a last line that the data ends without a feed
  if (last > kCheckWidestLine) {
    console_printf("\n  line %llu is %llu columns wide: more than %u",
                   static_cast<unsigned long long>(line), static_cast<unsigned long long>(last),
                   kCheckWidestLine);
  }
  const uint64_t taken = static_cast<uint64_t>(rows.rows) + (rows.column > 0 ? 1 : 0);
  if (taken > kCheckPageRows - 1) {
    console_printf("\n  the cookie at line %llu takes %llu rows: more than the %u that a "
                   "page of %u shows above its prompt",
                   static_cast<unsigned long long>(cookie.line),
                   static_cast<unsigned long long>(taken), kCheckPageRows - 1, kCheckPageRows);
  }
}

// The text the door shows of one cookie, read a part at a time.
struct ShownText {
  TextStream* s;
  uint64_t left;    // bytes of the file's text still to read
  bool feed_owed;   // the line feed after a last line without one is still to come
};

bool shown_start(ShownText* t, TextStream* s, const Cookie& cookie) {
  *t = ShownText{s, cookie.length, cookie.open_end};
  return stream_seek(s, cookie.offset, 0);
}

// Up to `capacity` bytes more of the text, at least one until it has all come.
size_t shown_read(ShownText* t, char* buffer, size_t capacity) {
  if (t->left > 0) return read_cookie_part(t->s, buffer, capacity, &t->left);
  if (!t->feed_owed || capacity == 0) return 0;
  t->feed_owed = false;
  buffer[0] = '\n';
  return 1;
}

// True when the two cookies, of one length shown, show the same text.
bool same_text(const Cookie& a, const Cookie& b) {
  ShownText x, y;
  if (!shown_start(&x, &cookie_stream, a) || !shown_start(&y, &other_stream, b)) return false;
  for (uint64_t left = shown_length(a); left > 0;) {
    const size_t got_x = shown_read(&x, piece, sizeof piece);
    size_t got_y = 0;
    while (got_y < got_x) {
      const size_t more = shown_read(&y, other_piece + got_y, got_x - got_y);
      if (more == 0) return false;
      got_y += more;
    }
    if (got_x == 0 || memcmp(piece, other_piece, got_x) != 0) return false;
    left -= got_x;
  }
  return true;
}

int by_hash(const void* a, const void* b) {
  const Cookie* x = *static_cast<const Cookie* const*>(a);
  const Cookie* y = *static_cast<const Cookie* const*>(b);
  if (x->hash != y->hash) return x->hash < y->hash ? -1 : 1;
  if (shown_length(*x) != shown_length(*y)) return shown_length(*x) < shown_length(*y) ? -1 : 1;
  return x->offset < y->offset ? -1 : x->offset > y->offset;
}

// Names every cookie that repeats an earlier one of the file, after the earliest of its text.
// Cookies of one hash and length are compared byte by byte, so a repeat named is one.
bool report_repeats(const Cookies* cookies) {
  if (cookies->count < 2) return true;
  const Cookie** order = static_cast<const Cookie**>(malloc(cookies->count * sizeof(Cookie*)));
  if (order == nullptr) return false;
  for (size_t i = 0; i < cookies->count; ++i) order[i] = &cookies->items[i];
  qsort(order, cookies->count, sizeof *order, by_hash);
  for (size_t first = 0; first < cookies->count;) {
    size_t end = first + 1;
    while (end < cookies->count && order[end]->hash == order[first]->hash &&
           shown_length(*order[end]) == shown_length(*order[first])) {
      ++end;
    }
    // In file order within the group: each is compared with those before it.
    for (size_t j = first + 1; j < end; ++j) {
      for (size_t i = first; i < j; ++i) {
        if (!same_text(*order[i], *order[j])) continue;
        console_printf("\n  the cookie at line %llu is the one at line %llu again",
                       static_cast<unsigned long long>(order[j]->line),
                       static_cast<unsigned long long>(order[i]->line));
        break;
      }
    }
    first = end;
  }
  free(order);
  return true;
}

}  // namespace

CheckResult check_cookie_file(const char* cookie_path, FindData* listing) {
  CheckResult result{false, false};
  TextStream* s = &cookie_stream;
  Cookies cookies{nullptr, 0, 0};
  // The cookie file and its index are opened in the directory the listing was read from.
  const int directory_fd = find_directory_fd(listing);
  const char* found = cookie_path + dos_directory_length(cookie_path);
  if (!stream_open_at(s, directory_fd, found, StreamMode::kText)) {
    console_printf("\n%s: cannot be read: %s", cookie_path, path_error_text(errno));
    return result;
  }
  if (!find_cookies(s, &cookies)) {
    console_printf("\n%s: cannot be read: %s", cookie_path,
                   stream_failed(s) ? strerror(EIO) : strerror(ENOMEM));
    stream_close(s);
    free(cookies.items);
    return result;
  }
  result.readable = true;
  char index_path[PATH_MAX];
  int error = 0;
  uint64_t records = 0;
  const bool named = index_path_of(cookie_path, listing, index_path, sizeof index_path);
  result.index_current =
      named && index_fits(directory_fd, index_path + (found - cookie_path), &cookies, &error,
                          &records);
  console_printf("\n%s: %zu cookie%s, index ", cookie_path, cookies.count,
                 cookies.count == 1 ? "" : "s");
  if (result.index_current) {
    console_printf("current");
  } else if (!named || error == ENOENT) {
    console_printf("missing: run vridx");
  } else if (error != 0) {
    console_printf("unreadable: %s: %s", index_path, path_error_text(error));
  } else {
    console_printf("stale (%llu record%s): run vridx", static_cast<unsigned long long>(records),
                   records == 1 ? "" : "s");
  }

  const char* dot = strrchr(found, '.');
  const size_t base_length = dot ? static_cast<size_t>(dot - found) : strlen(found);
  if (base_length > kLongestName) {
    console_printf("\n  the door names cookie files by at most 8 characters: %.*s cannot be "
                   "shown",
                   static_cast<int>(base_length), found);
  }
  for (size_t i = 0; i < cookies.count; ++i) measure(s, cookies.items[i]);
  if (stream_open_at(&other_stream, directory_fd, found, StreamMode::kText)) {
    report_repeats(&cookies);
    stream_close(&other_stream);
  }
  stream_close(s);
  free(cookies.items);
  return result;
}
