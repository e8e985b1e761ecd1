#include "host/services/file_services.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include "formats/charset.h"
#include "formats/cookie_format.h"
#include "formats/cookie_lines.h"
#include "formats/text_stream.h"
#include "host/board/door_notes.h"
#include "host/services/cookie_text.h"
#include "host/services/dos_path.h"
#include "host/services/draw_view.h"
#include "host/services/services.h"

struct HostFileRecord {
  CookieLines lines;  // where the text-mode reads stand in the cookie under way
  bool decided;       // the cookie under way was taken for UTF-8 or code page 437
  bool utf8;
  TextStream stream;
};

namespace {

HostFileRecord pool[kHostFileCount];
// Which records are open, apart from the records: looking for a free one, or for the open
// ones at the end of a run, touches no page of a record that was never used.
bool in_use[kHostFileCount];

void skip_byte_order_mark(TextStream* s) {
  if (s->mode != StreamMode::kText || stream_position(s) != 0) return;
  unsigned char start[kByteOrderMarkSize];
  if (stream_read_at(s, 0, start, sizeof start) == static_cast<ssize_t>(sizeof start) &&
      has_byte_order_mark(start, sizeof start)) {
    stream_seek(s, sizeof start, 0);
  }
}

// Whether the cookie whose piece was read from `offset` of `s`, a piece that began a whole
// line when `line_start`, is UTF-8: its lines from there up to its separator line, the end
// of the data or kCookieLookAhead bytes, read by a view of `s`, which leaves it alone and
// takes what it holds of them from its buffer.
bool decide_cookie(const TextStream* s, int64_t offset, bool line_start) {
  static TextStream view;
  stream_open_view(&view, s, offset, kCookieLookAhead, StreamMode::kText);
  CookieLines lines;
  cookie_lines_begin(&lines, line_start);
  Utf8Check check;
  utf8_check_init(&check);
  char piece[512];
  size_t length = 0;
  while (cookie_lines_read(&lines, &view, piece, sizeof piece, &length)) {
    utf8_check_add(&check, reinterpret_cast<const unsigned char*>(piece), length);
  }
  // Only the bound stops the reading short of the cookie's end.
  const bool cut = !lines.separated && !view.data_ended && stream_position(&view) >= view.limit;
  stream_close(&view);
  return utf8_check_is_utf8(&check, cut);
}

// A handle is honoured only when it is one of the pool's records and open. It is compared
// with each record in turn, which is defined for any pointer value.
TextStream* stream_of(HostFile file) {
  for (size_t i = 0; i < kHostFileCount; ++i) {
    if (&pool[i] == file) return in_use[i] ? &pool[i].stream : nullptr;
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
  size_t slot = 0;
  while (slot < kHostFileCount && in_use[slot]) ++slot;
  if (slot == kHostFileCount) {
    note_door_open(path, path, false, EMFILE);
    return nullptr;
  }
  HostFileRecord* record = &pool[slot];
  // The run's draw may show the door another file than it named (draw_view.h).
  const DoorFile shown = draw_view_of(path, mode);
  char real_path[kHostPathSize];
  switch (shown.kind) {
    case DoorFileKind::kRefused:
      note_door_refused(path, shown.why);
      return nullptr;
    case DoorFileKind::kIndexView:
      stream_open_memory(&record->stream, shown.bytes, shown.size, stream_mode);
      note_door_open(path, shown.path, true, 0);
      break;
    case DoorFileKind::kCookieFile: {
      // The file the draw read, or found: then opened by the same rule of paths as any other.
      snprintf(real_path, sizeof real_path, "%s", shown.path);
      const bool opened = shown.fd >= 0 ? stream_open_fd(&record->stream, shown.fd, stream_mode)
                                        : stream_open(&record->stream, real_path, stream_mode);
      if (!opened) {
        note_door_open(path, real_path, false, errno);
        return nullptr;
      }
      struct stat info = {};
      const bool dated = fstat(record->stream.fd, &info) == 0;
      note_door_open(path, real_path, true, 0, dated ? &info.st_mtim : nullptr);
      break;
    }
    case DoorFileKind::kAsAsked: {
      // Of an index's name in all its cases, the one vridx replaces. Non-blocking, and the
      // stream takes regular files only: a FIFO or device would block or never end.
      int fd = -1;
      const int error =
          open_dos_path(path, O_RDONLY | O_NONBLOCK, real_path, sizeof real_path, &fd);
      if (error == ENAMETOOLONG && real_path[0] == '\0') {
        note_door_open(path, nullptr, false, 0);
        return nullptr;
      }
      if (error != 0 || !stream_open_fd(&record->stream, fd, stream_mode)) {
        note_door_open(path, real_path, false, error != 0 ? error : errno);
        return nullptr;
      }
      struct stat info = {};
      const bool dated = fstat(record->stream.fd, &info) == 0;
      note_door_open(path, real_path, true, 0, dated ? &info.st_mtim : nullptr);
      break;
    }
  }
  in_use[slot] = true;
  cookie_lines_begin(&record->lines, true);
  record->decided = false;
  return record;
}

int16_t service_seek(HostFile file, int32_t offset, int16_t origin) {
  TextStream* s = stream_of(file);
  if (s == nullptr) return -1;
  if (!stream_seek(s, offset, origin)) return -1;
  cookie_lines_begin(&file->lines, stream_position(s) == 0);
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
  CookieText* cookie = &host_state()->cookie;
  const bool line_start = file->lines.line_start;
  if (!cookie_lines_take(&file->lines, buffer, delivered)) {
    // The separator line ends the cookie under way; the next piece begins the next one.
    cookie_lines_begin(&file->lines, true);
    file->decided = false;
    cookie_text_read_from(cookie, file, false);
    return buffer;
  }
  if (!file->decided && cookie->charset == CookieCharset::kAuto) {
    file->utf8 = decide_cookie(s, start, line_start);
    file->decided = true;
  }
  cookie_text_read_from(cookie, file, file->utf8);
  return buffer;
}

int16_t service_close_file(HostFile file) {
  TextStream* s = stream_of(file);
  if (s == nullptr) return -1;
  const bool closed = stream_close(s);
  in_use[file - pool] = false;
  cookie_text_source_closed(&host_state()->cookie, file);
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
  for (size_t i = 0; i < kHostFileCount; ++i) {
    if (!in_use[i]) continue;
    stream_close(&pool[i].stream);
    in_use[i] = false;
    cookie_text_source_closed(&host_state()->cookie, &pool[i]);
    ++open;
  }
  return open;
}
