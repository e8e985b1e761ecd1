#include "door/fake_host.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>

#include <gtest/gtest.h>

#include "formats/cookie_format.h"
#include "formats/text_stream.h"

FakeHost fake;

// A file the fake host opened: a stream over its own copy of the bytes.
struct HostFileRecord {
  std::string path;
  std::string bytes;
  TextStream stream;
};

namespace {

// Far more calls than any test needs: the door is looping forever. The run is ended
// through door_exit so the test fails instead of hanging.
constexpr size_t kRunawayCalls = 1000000;

std::set<HostFile> live_files;

void record(HostService service, std::vector<std::string> args) {
  if (fake.calls.size() >= kRunawayCalls) {
    ADD_FAILURE() << "the door keeps calling service " << int{service};
    door_exit();
  }
  fake.calls.push_back({service, std::move(args)});
}

std::string path_of(HostFile file) {
  if (live_files.count(file) == 0) {
    ADD_FAILURE() << "the door used a handle that is not open";
    return "?";
  }
  return file->path;
}

HostFile fake_open_file(const char* path, const char* mode) {
  record(kServiceOpenFile, {path, mode});
  auto found = fake.files.find(path);
  if (found == fake.files.end()) return nullptr;
  StreamMode stream_mode;
  if (strcmp(mode, "rt") == 0) {
    stream_mode = StreamMode::kText;
  } else if (strcmp(mode, "rb") == 0) {
    stream_mode = StreamMode::kBinary;
  } else {
    ADD_FAILURE() << "unexpected open mode " << mode;
    return nullptr;
  }
  auto* file = new HostFileRecord{path, found->second, {}};
  stream_open_memory(&file->stream, file->bytes.data(), file->bytes.size(), stream_mode);
  live_files.insert(file);
  ++fake.open_handles;
  return file;
}

int16_t fake_seek(HostFile file, int32_t offset, int16_t origin) {
  record(kServiceSeek, {path_of(file), std::to_string(offset), std::to_string(origin)});
  if (live_files.count(file) == 0) return -1;
  return stream_seek(&file->stream, offset, origin) ? 0 : -1;
}

int32_t fake_tell(HostFile file) {
  record(kServiceTell, {path_of(file)});
  if (live_files.count(file) == 0) return -1;
  return static_cast<int32_t>(stream_position(&file->stream));
}

char* fake_read_line(char* buffer, int16_t capacity, HostFile file) {
  std::string path = path_of(file);
  bool got = live_files.count(file) != 0 && capacity > 0 &&
             stream_read_line(&file->stream, buffer, static_cast<size_t>(capacity));
  record(kServiceReadLine, {path, std::to_string(capacity), got ? buffer : "<nothing>"});
  return got ? buffer : nullptr;
}

int16_t fake_close_file(HostFile file) {
  record(kServiceCloseFile, {path_of(file)});
  if (live_files.erase(file) == 0) return -1;
  stream_close(&file->stream);
  delete file;
  --fake.open_handles;
  return 0;
}

uint16_t fake_read_block(void* dst, uint16_t size, uint16_t count, HostFile file) {
  std::string path = path_of(file);
  size_t got = 0;
  if (live_files.count(file) != 0) {
    got = stream_read_block(&file->stream, dst, size, count);
  }
  record(kServiceReadBlock, {path, std::to_string(size), std::to_string(count),
                             std::to_string(got)});
  return static_cast<uint16_t>(got);
}

int16_t fake_print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int length = vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  record(kServicePrint, {format, text});
  fake.output += text;
  return static_cast<int16_t>(length);
}

int16_t fake_at_end(HostFile file) {
  record(kServiceAtEnd, {path_of(file)});
  return live_files.count(file) != 0 && stream_at_end(&file->stream) ? 1 : 0;
}

int16_t fake_random() {
  int16_t value = 0;
  if (!fake.random_values.empty()) {
    value = fake.random_values.front();
    fake.random_values.pop_front();
  }
  record(kServiceRandom, {std::to_string(value)});
  return value;
}

void fake_seed_random(uint16_t seed) {
  record(kServiceSeedRandom, {std::to_string(seed)});
  fake.seeds.push_back(seed);
}

char* fake_copy_text(char* dst, const char* src) {
  record(kServiceCopyText, {src});
  return strcpy(dst, src);
}

char* fake_copy_text_max(char* dst, const char* src, uint16_t count) {
  record(kServiceCopyTextMax, {src, std::to_string(count)});
  return strncpy(dst, src, count);
}

char* fake_append_text(char* dst, const char* src) {
  record(kServiceAppendText, {dst, src});
  return strcat(dst, src);
}

int16_t fake_compare_text(const char* a, const char* b) {
  record(kServiceCompareText, {a, b});
  int result = strcmp(a, b);
  return static_cast<int16_t>(result < 0 ? -1 : result > 0 ? 1 : 0);
}

uint16_t fake_text_length(const char* text) {
  record(kServiceTextLength, {text});
  return static_cast<uint16_t>(strlen(text));
}

int32_t fake_get_time(int32_t* time) {
  record(kServiceGetTime, {});
  if (time != nullptr) *time = fake.time;
  return fake.time;
}

void fake_pause() {
  record(kServicePause, {});
  ++fake.pause_calls;
}

void fake_paging_begin() { record(kServicePagingBegin, {}); }

uint8_t fake_paging_check() {
  uint8_t answer = 0;
  if (!fake.paging_answers.empty()) {
    answer = fake.paging_answers.front();
    fake.paging_answers.pop_front();
  }
  record(kServicePagingCheck, {std::to_string(answer)});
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

void fake_reset(const std::string& base_dir) {
  for (HostFile file : live_files) delete file;
  live_files.clear();
  fake = FakeHost{};
  fake.base_dir = base_dir;
}

std::string cookie_path(const std::string& name, const char* extension) {
  return fake.base_dir + kCookieDirectory + name + extension;
}

void add_pair(const std::string& name, const std::string& cookies, const std::string& index) {
  fake.files[cookie_path(name, kCookieExtension)] = cookies;
  fake.files[cookie_path(name, kIndexExtension)] = index;
}

std::string index_of(const std::vector<int32_t>& offsets) {
  std::string bytes;
  for (int32_t offset : offsets) {
    unsigned char record[kRecordSize];
    encode_cookie_offset(offset, record);
    bytes.append(reinterpret_cast<const char*>(record), kRecordSize);
  }
  return bytes;
}

int16_t run_door(const std::vector<std::string>& args) {
  if (door_kit_bind(kKitVersion, &fake_table) != 0) {
    ADD_FAILURE() << "the kit refused the fake host";
    return -3;
  }
  door_host_variables.host_base_dir = fake.base_dir.c_str();
  std::vector<std::string> entries = {"VANDREL"};
  entries.insert(entries.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& entry : entries) argv.push_back(entry.data());
  argv.push_back(nullptr);
  return door_kit_entry(static_cast<int16_t>(entries.size()), argv.data());
}

std::vector<std::vector<std::string>> calls_of(HostService service) {
  std::vector<std::vector<std::string>> found;
  for (const FakeCall& call : fake.calls) {
    if (call.service == service) found.push_back(call.args);
  }
  return found;
}

std::vector<std::string> opened_paths() {
  std::vector<std::string> paths;
  for (const auto& args : calls_of(kServiceOpenFile)) paths.push_back(args[0]);
  return paths;
}
