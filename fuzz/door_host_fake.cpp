#include "fuzz/door_host_fake.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "formats/cookie_format.h"
#include "formats/text_stream.h"
#include "fuzz/fuzz_support.h"

DoorHostFake door_host;

// A file the fake opened: a stream over the bytes held in door_host.files.
struct HostFileRecord {
  bool live;
  bool binary;
  std::string path;
  TextStream stream;
};

namespace {

// The door holds at most a cookie file and its index at once.
constexpr size_t kFileSlots = 4;
HostFileRecord slots[kFileSlots];

// Called first in every service, before anything that a door_exit would skip.
void count_call() {
  if (++door_host.calls >= kCallLimit) {
    door_host.runaway = true;
    door_exit();
  }
}

HostFileRecord* live(HostFile file) {
  for (HostFileRecord& slot : slots) {
    if (&slot == file && slot.live) return file;
  }
  fuzz_fail("the door used a file handle that is not open");
}

HostFile fake_open_file(const char* path, const char* mode) {
  count_call();
  const bool binary = strcmp(mode, "rb") == 0;
  if (!binary && strcmp(mode, "rt") != 0) fuzz_fail("open mode \"%s\"", mode);
  if (door_host.base_dir == nullptr)
    fuzz_fail("the door opened \"%s\" without a host directory", path);
  const std::string directory = std::string(door_host.base_dir) + kCookieDirectory;
  if (strncmp(path, directory.c_str(), directory.size()) != 0) {
    fuzz_fail("the door opened \"%s\", outside its directory", path);
  }
  auto found = door_host.files.find(path);
  if (found == door_host.files.end()) return nullptr;
  for (HostFileRecord& slot : slots) {
    if (slot.live) continue;
    slot.live = true;
    slot.binary = binary;
    slot.path = path;
    stream_open_memory(&slot.stream, found->second.data(), found->second.size(),
                       binary ? StreamMode::kBinary : StreamMode::kText);
    ++door_host.open_files;
    return &slot;
  }
  fuzz_fail("the door holds more than %zu files open", kFileSlots);
}

int16_t fake_seek(HostFile file, int32_t offset, int16_t origin) {
  count_call();
  return stream_seek(&live(file)->stream, offset, origin) ? 0 : -1;
}

int32_t fake_tell(HostFile file) {
  count_call();
  return static_cast<int32_t>(stream_position(&live(file)->stream));
}

char* fake_read_line(char* buffer, int16_t capacity, HostFile file) {
  count_call();
  if (capacity <= 0) fuzz_fail("line read with capacity %d", capacity);
  return stream_read_line(&live(file)->stream, buffer, static_cast<size_t>(capacity)) ? buffer
                                                                                      : nullptr;
}

int16_t fake_close_file(HostFile file) {
  count_call();
  HostFileRecord* record = live(file);
  stream_close(&record->stream);
  record->live = false;
  --door_host.open_files;
  return 0;
}

uint16_t fake_read_block(void* dst, uint16_t size, uint16_t count, HostFile file) {
  count_call();
  HostFileRecord* record = live(file);
  const int64_t position = stream_position(&record->stream);
  const size_t items = stream_read_block(&record->stream, dst, size, count);
  if (record->binary) door_host.block_reads.push_back({record->path, position, items});
  return static_cast<uint16_t>(items);
}

int16_t fake_print(const char* format, ...) {
  count_call();
  char text[256];
  va_list args;
  va_start(args, format);
  const int length = vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (length < 0 || static_cast<size_t>(length) >= sizeof text)
    fuzz_fail("a print of %d characters", length);
  door_host.output.append(text, static_cast<size_t>(length));
  return static_cast<int16_t>(length);
}

int16_t fake_at_end(HostFile file) {
  count_call();
  return stream_at_end(&live(file)->stream) ? 1 : 0;
}

// Once the input's values are used up, 0 ends every draw: it lies in every range.
int16_t fake_random() {
  count_call();
  if (door_host.random_used == door_host.random_values.size()) return 0;
  return door_host.random_values[door_host.random_used++];
}

void fake_seed_random(uint16_t) { count_call(); }

char* fake_copy_text(char* dst, const char* src) {
  count_call();
  return strcpy(dst, src);
}

char* fake_copy_text_max(char* dst, const char* src, uint16_t count) {
  count_call();
  return strncpy(dst, src, count);
}

char* fake_append_text(char* dst, const char* src) {
  count_call();
  return strcat(dst, src);
}

int16_t fake_compare_text(const char* a, const char* b) {
  count_call();
  const int result = strcmp(a, b);
  return static_cast<int16_t>(result < 0 ? -1 : result > 0 ? 1 : 0);
}

uint16_t fake_text_length(const char* text) {
  count_call();
  return static_cast<uint16_t>(strlen(text));
}

int32_t fake_get_time(int32_t* time) {
  count_call();
  if (time != nullptr) *time = door_host.time;
  return door_host.time;
}

void fake_pause() {
  count_call();
  ++door_host.pauses;
}

void fake_paging_begin() {
  count_call();
  ++door_host.paging_begins;
}

uint8_t fake_paging_check() {
  count_call();
  const size_t check = door_host.paging_checks++;
  const uint8_t answer =
      check < door_host.paging_answers.size() ? door_host.paging_answers[check] : 0;
  if (answer != 0 && door_host.paging_stop == 0) door_host.paging_stop = check + 1;
  return answer;
}

HostServiceTable make_table() {
  return make_service_table({
      .open_file = fake_open_file,
      .seek = fake_seek,
      .tell = fake_tell,
      .read_line = fake_read_line,
      .close_file = fake_close_file,
      .read_block = fake_read_block,
      .print = fake_print,
      .at_end = fake_at_end,
      .random = fake_random,
      .seed_random = fake_seed_random,
      .copy_text = fake_copy_text,
      .copy_text_max = fake_copy_text_max,
      .append_text = fake_append_text,
      .compare_text = fake_compare_text,
      .text_length = fake_text_length,
      .get_time = fake_get_time,
      .pause = fake_pause,
      .paging_begin = fake_paging_begin,
      .paging_check = fake_paging_check,
  });
}

const HostServiceTable fake_table = make_table();

}  // namespace

void door_host_reset() {
  for (HostFileRecord& slot : slots) {
    if (slot.live) stream_close(&slot.stream);
    slot.live = false;
  }
  door_host = DoorHostFake{};
}

int16_t door_host_run(const std::vector<std::string>& args) {
  if (door_kit_bind(kKitVersion, &fake_table) != 0) fuzz_fail("the kit refused the fake host");
  door_host_variables.host_base_dir = door_host.base_dir;
  std::vector<std::string> entries = {"VANDREL"};
  entries.insert(entries.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& entry : entries) argv.push_back(entry.data());
  argv.push_back(nullptr);
  return door_kit_entry(static_cast<int16_t>(entries.size()), argv.data());
}
