#include "host/file_services.h"

#include <cerrno>
#include <cstring>

#include "dos/name_case.h"
#include "formats/text_stream.h"
#include "host/door_notes.h"
#include "host/dos_path.h"

struct HostFileRecord {
  bool in_use;
  TextStream stream;
};

namespace {

HostFileRecord pool[kHostFileCount];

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
  return record;
}

int16_t service_seek(HostFile file, int32_t offset, int16_t origin) {
  TextStream* s = stream_of(file);
  if (s == nullptr) return -1;
  return stream_seek(s, offset, origin) ? 0 : -1;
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
  return stream_read_line(s, buffer, static_cast<size_t>(capacity)) ? buffer : nullptr;
}

int16_t service_close_file(HostFile file) {
  TextStream* s = stream_of(file);
  if (s == nullptr) return -1;
  const bool closed = stream_close(s);
  file->in_use = false;
  return closed ? 0 : -1;
}

uint16_t service_read_block(void* dst, uint16_t size, uint16_t count, HostFile file) {
  TextStream* s = stream_of(file);
  if (s == nullptr || dst == nullptr) return 0;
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
  return open;
}
