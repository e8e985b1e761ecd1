#include "host/services/file_services.h"

#include <cerrno>
#include <cstring>

#include "dos/name_case.h"
#include "formats/charset.h"
#include "formats/cookie_format.h"
#include "formats/text_stream.h"
#include "host/board/door_notes.h"
#include "host/services/dos_path.h"

struct HostFileRecord {
  bool in_use;
  bool line_start;        // the next line read begins a line
  int64_t piece_start;    // where the last line read began
  bool piece_line_start;  // it began a line
  bool decided;           // the cookie under way was taken for UTF-8 or code page 437
  bool utf8;
  TextStream stream;
};

namespace {

HostFileRecord pool[kHostFileCount];
// The file of the last line read in text mode: the one whose cookie the door writes.
HostFileRecord* last_text_read = nullptr;

void skip_byte_order_mark(TextStream* s) {
  if (s->mode != StreamMode::kText || stream_position(s) != 0) return;
  unsigned char start[kByteOrderMarkSize];
  if (stream_read_at(s, 0, start, sizeof start) == static_cast<ssize_t>(sizeof start) &&
      has_byte_order_mark(start, sizeof start)) {
    stream_seek(s, sizeof start, 0);
  }
}

// Reads the cookie that begins at `offset` as a text-mode read would deliver it, up to its
// next separator line, the end of the data or kCookieLookAhead bytes, and decides it.
bool decide_cookie(const TextStream* s, int64_t offset, bool line_start) {
  static unsigned char chunk[4096];
  Utf8Check check;
  utf8_check_init(&check);
  // The separator rule (is_separator_line) on the raw bytes: where the line under way
  // stands, 0 at its start, 1 and 2 after one and two stars, 3 once it holds anything else.
  // CRs are dropped, as a text-mode read drops them.
  int stars = line_start ? 0 : 3;
  size_t looked = 0;
  while (looked < kCookieLookAhead) {
    size_t want = kCookieLookAhead - looked;
    if (want > sizeof chunk) want = sizeof chunk;
    const ssize_t n = stream_read_at(s, offset + static_cast<int64_t>(looked), chunk, want);
    if (n <= 0) break;
    // The check takes the runs of bytes between CRs, as a line read delivers them.
    size_t run = 0;
    size_t used = 0;
    bool ended = false;
    for (; used < static_cast<size_t>(n) && !ended; ++used) {
      const unsigned char c = chunk[used];
      if (c == '\r') {
        utf8_check_add(&check, chunk + run, used - run);
        run = used + 1;
      } else if (c == kEndOfData) {
        ended = true;
      } else if (c == '\n') {
        ended = stars == 2;
        stars = 0;
      } else {
        stars = c == '*' && stars < 2 ? stars + 1 : 3;
      }
    }
    const size_t run_end = ended && chunk[used - 1] == kEndOfData ? used - 1 : used;
    if (run_end > run) utf8_check_add(&check, chunk + run, run_end - run);
    looked += static_cast<size_t>(n);
    if (ended) return utf8_check_is_utf8(&check, false);
  }
  return utf8_check_is_utf8(&check, looked >= kCookieLookAhead);
}

// A handle is honoured only when it is one of the pool's records and open. It is compared
// with each record in turn, which is defined for any pointer value.
TextStream* stream_of(HostFile file) {
  for (HostFileRecord& record : pool) {
    if (&record == file) return record.in_use ? &record.stream : nullptr;
  }
  return nullptr;
}

bool parse_mode(const char* mode, StreamMode* out) {
  if (mode == nullptr) return false;
  if (strcmp(mode, "rt") == 0) {
    *out = StreamMode::kText;
    return true;
  }
  if (strcmp(mode, "rb") == 0) {
    *out = StreamMode::kBinary;
    return true;
  }
  return false;
}

}  // namespace

HostFile service_open_file(const char* path, const char* mode) {
  StreamMode stream_mode;
  if (path == nullptr || !parse_mode(mode, &stream_mode)) return nullptr;
  HostFileRecord* record = nullptr;
  for (HostFileRecord& candidate : pool) {
    if (!candidate.in_use) {
      record = &candidate;
      break;
    }
  }
  if (record == nullptr) {
    note_door_open(path, path, false, EMFILE);
    return nullptr;
  }
  char real_path[kHostPathSize];
  if (!resolve_dos_path(path, real_path, sizeof real_path)) {
    note_door_open(path, nullptr, false, 0);
    return nullptr;
  }
  dos_choose_index(real_path);  // the index vridx replaces, of all its cases
  // The stream takes regular files only: a FIFO or device would block or never end.
  if (!stream_open(&record->stream, real_path, stream_mode)) {
    note_door_open(path, real_path, false, errno);
    return nullptr;
  }
  note_door_open(path, real_path, true, 0);
  record->in_use = true;
  record->line_start = true;
  record->decided = false;
  return record;
}

int16_t service_seek(HostFile file, int32_t offset, int16_t origin) {
  TextStream* s = stream_of(file);
  if (s == nullptr) return -1;
  if (!stream_seek(s, offset, origin)) return -1;
  file->line_start = stream_position(s) == 0;
  file->decided = false;
  return 0;
}

int32_t service_tell(HostFile file) {
  const TextStream* s = stream_of(file);
  if (s == nullptr) return -1;
  const int64_t position = stream_position(s);
  return position > INT32_MAX ? -1 : static_cast<int32_t>(position);
}

char* service_read_line(char* buffer, int16_t capacity, HostFile file) {
  TextStream* s = stream_of(file);
  if (s == nullptr || buffer == nullptr || capacity <= 0) return nullptr;
  skip_byte_order_mark(s);
  const int64_t start = stream_position(s);
  size_t delivered = 0;
  if (!stream_read_line(s, buffer, static_cast<size_t>(capacity), &delivered)) return nullptr;
  if (s->mode != StreamMode::kText) return buffer;
  if (file->line_start && is_separator_line(buffer, delivered)) {
    file->decided = false;
  }
  file->piece_start = start;
  file->piece_line_start = file->line_start;
  file->line_start = delivered > 0 && buffer[delivered - 1] == '\n';
  last_text_read = file;
  return buffer;
}

int16_t service_close_file(HostFile file) {
  TextStream* s = stream_of(file);
  if (s == nullptr) return -1;
  const bool closed = stream_close(s);
  file->in_use = false;
  if (last_text_read == file) last_text_read = nullptr;
  return closed ? 0 : -1;
}

uint16_t service_read_block(void* dst, uint16_t size, uint16_t count, HostFile file) {
  TextStream* s = stream_of(file);
  if (s == nullptr || dst == nullptr) return 0;
  skip_byte_order_mark(s);
  return static_cast<uint16_t>(stream_read_block(s, dst, size, count));
}

int16_t service_at_end(HostFile file) {
  const TextStream* s = stream_of(file);
  if (s == nullptr) return 1;
  return stream_at_end(s) ? 1 : 0;
}

size_t close_all_host_files() {
  size_t open = 0;
  for (HostFileRecord& record : pool) {
    if (!record.in_use) continue;
    stream_close(&record.stream);
    record.in_use = false;
    ++open;
  }
  last_text_read = nullptr;
  return open;
}

bool file_text_is_utf8() {
  HostFileRecord* file = last_text_read;
  if (file == nullptr || !file->in_use) return false;
  if (!file->decided) {
    file->utf8 = decide_cookie(&file->stream, file->piece_start, file->piece_line_start);
    file->decided = true;
  }
  return file->utf8;
}
