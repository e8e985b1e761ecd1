#include "testing/fake_host.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "formats/cookie_format.h"
#include "formats/text_stream.h"

FakeHost fake;

// A file the fake host opened: a stream over the bytes held in fake.files.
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

// The longest text one print may produce: a line piece, the banner.
constexpr size_t kPrintSize = 256;

void abort_on_broken_rule(const char* message) {
  fprintf(stderr, "fake host: %s\n", message);
  abort();
}

BrokenRuleHandler broken_rule_handler = abort_on_broken_rule;

[[noreturn]] void broken_rule(const char* format, ...) __attribute__((format(printf, 1, 2)));
void broken_rule(const char* format, ...) {
  char message[512];
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof message, format, args);
  va_end(args);
  broken_rule_handler(message);
  door_exit();
}

// Every service records its call; past the limit the door is looping and the run ends.
void record(HostService service, std::vector<std::string> args) {
  if (fake.calls.size() >= kCallLimit) broken_rule("the door keeps calling: %zu calls", kCallLimit);
  fake.calls.push_back({service, std::move(args)});
}

HostFileRecord* live(HostFile file) {
  for (HostFileRecord& slot : slots) {
    if (&slot == file && slot.live) return file;
  }
  broken_rule("the door used a file handle that is not open");
}

HostFile fake_open_file(const char* path, const char* mode) {
  record(kServiceOpenFile, {path, mode});
  const bool binary = strcmp(mode, "rb") == 0;
  if (!binary && strcmp(mode, "rt") != 0) broken_rule("open mode \"%s\"", mode);
  if (fake.no_base_dir) broken_rule("the door opened \"%s\" without a host directory", path);
  const std::string directory = fake.base_dir + kCookieDirectory;
  if (strncmp(path, directory.c_str(), directory.size()) != 0) {
    broken_rule("the door opened \"%s\", outside its directory", path);
  }
  auto found = fake.files.find(path);
  if (found == fake.files.end()) return nullptr;
  for (HostFileRecord& slot : slots) {
    if (slot.live) continue;
    slot.live = true;
    slot.binary = binary;
    slot.path = path;
    stream_open_memory(&slot.stream, found->second.data(), found->second.size(),
                       binary ? StreamMode::kBinary : StreamMode::kText);
    ++fake.open_handles;
    return &slot;
  }
  broken_rule("the door holds more than %zu files open", kFileSlots);
}

int16_t fake_seek(HostFile file, int32_t offset, int16_t origin) {
  HostFileRecord* f = live(file);
  record(kServiceSeek, {f->path, std::to_string(offset), std::to_string(origin)});
  return stream_seek(&f->stream, offset, origin) ? 0 : -1;
}

int32_t fake_tell(HostFile file) {
  HostFileRecord* f = live(file);
  record(kServiceTell, {f->path});
  return static_cast<int32_t>(stream_position(&f->stream));
}

char* fake_read_line(char* buffer, int16_t capacity, HostFile file) {
  HostFileRecord* f = live(file);
  if (capacity <= 0) broken_rule("line read with capacity %d", capacity);
  const bool got = stream_read_line(&f->stream, buffer, static_cast<size_t>(capacity));
  record(kServiceReadLine, {f->path, std::to_string(capacity), got ? buffer : "<nothing>"});
  return got ? buffer : nullptr;
}

int16_t fake_close_file(HostFile file) {
  HostFileRecord* f = live(file);
  record(kServiceCloseFile, {f->path});
  stream_close(&f->stream);
  f->live = false;
  --fake.open_handles;
  return 0;
}

uint16_t fake_read_block(void* dst, uint16_t size, uint16_t count, HostFile file) {
  HostFileRecord* f = live(file);
  const int64_t position = stream_position(&f->stream);
  const size_t items = stream_read_block(&f->stream, dst, size, count);
  if (f->binary) fake.block_reads.push_back({f->path, position, items});
  record(kServiceReadBlock,
         {f->path, std::to_string(size), std::to_string(count), std::to_string(items)});
  return static_cast<uint16_t>(items);
}

int16_t fake_print(const char* format, ...) {
  char text[kPrintSize];
  va_list args;
  va_start(args, format);
  const int length = vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (length < 0 || static_cast<size_t>(length) >= sizeof text) {
    broken_rule("a print of %d characters", length);
  }
  record(kServicePrint, {format, std::string(text, static_cast<size_t>(length))});
  fake.output.append(text, static_cast<size_t>(length));
  return static_cast<int16_t>(length);
}

int16_t fake_at_end(HostFile file) {
  HostFileRecord* f = live(file);
  record(kServiceAtEnd, {f->path});
  return stream_at_end(&f->stream) ? 1 : 0;
}

// Once the script's values are used up, 0 ends every draw: it lies in every range.
int16_t fake_random() {
  int16_t value = 0;
  if (fake.random_used < fake.random_values.size()) value = fake.random_values[fake.random_used++];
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
  const int result = strcmp(a, b);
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

void fake_paging_begin() {
  record(kServicePagingBegin, {});
  ++fake.paging_begins;
}

uint8_t fake_paging_check() {
  const size_t check = fake.paging_checks++;
  const uint8_t answer = check < fake.paging_answers.size() ? fake.paging_answers[check] : 0;
  if (answer != 0 && fake.paging_stop == 0) fake.paging_stop = check + 1;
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

void fake_on_broken_rule(BrokenRuleHandler handler) {
  broken_rule_handler = handler != nullptr ? handler : abort_on_broken_rule;
}

void fake_reset(const std::string& base_dir) {
  for (HostFileRecord& slot : slots) {
    if (slot.live) stream_close(&slot.stream);
    slot.live = false;
  }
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

int16_t run_door(const std::vector<std::string>& args) {
  if (door_kit_bind(kKitVersion, &fake_table) != 0) {
    broken_rule_handler("the kit refused the fake host");
    return -3;
  }
  door_host_variables.host_base_dir = fake.no_base_dir ? nullptr : fake.base_dir.c_str();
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
