// The door kit: the whole boundary between a door and the host that runs it.
//
// A door is a shared object. The host loads it, reads `door_kit_version`, and calls
// `door_kit_bind` with its own kit version, its service table and nothing else; the door
// refuses a host of another kit version. The host then fills `door_host_variables` and
// calls `door_kit_entry` with the argument count and vector. The entry hands them to the
// door's `door_main` and gives the host 0, or -1 when the door ends through `door_exit`.
//
// Services are numbered slots 0 to 255 in the host's table. A slot, once given a meaning,
// keeps it: new services take free slots, and no number is ever reused for another one.
// A door calls services only through the inline `host_` wrappers below.
#pragma once

#include <cstddef>
#include <cstdint>

// Kit version 2.10, major in the high byte.
inline constexpr uint16_t kKitVersion = 0x020A;
inline constexpr char kKitBanner[] = "ProBoard SDK 2.10";

// A file opened by the host; the null handle (all bits zero) is every failure.
struct HostFileRecord;
using HostFile = HostFileRecord*;

// Service numbers.
enum HostService : uint8_t {
  kServiceOpenFile = 9,
  kServiceSeek = 11,
  kServiceTell = 12,
  kServiceReadLine = 13,
  kServiceCloseFile = 16,
  kServiceReadBlock = 25,
  kServicePrint = 27,
  kServiceAtEnd = 38,
  kServiceRandom = 76,
  kServiceSeedRandom = 77,
  kServiceCopyText = 89,
  kServiceCopyTextMax = 90,
  kServiceAppendText = 91,
  kServiceCompareText = 94,
  kServiceTextLength = 105,
  kServiceGetTime = 118,
  kServicePause = 132,
  kServicePagingBegin = 147,
  kServicePagingCheck = 149,
};

// The exact signature of each service.
using HostOpenFileFn = HostFile (*)(const char* path, const char* mode);
using HostSeekFn = int16_t (*)(HostFile file, int32_t offset, int16_t origin);
using HostTellFn = int32_t (*)(HostFile file);
using HostReadLineFn = char* (*)(char* buffer, int16_t capacity, HostFile file);
using HostCloseFileFn = int16_t (*)(HostFile file);
using HostReadBlockFn = uint16_t (*)(void* dst, uint16_t size, uint16_t count, HostFile file);
using HostPrintFn = int16_t (*)(const char* format, ...);
using HostAtEndFn = int16_t (*)(HostFile file);
using HostRandomFn = int16_t (*)();
using HostSeedRandomFn = void (*)(uint16_t seed);
using HostCopyTextFn = char* (*)(char* dst, const char* src);
using HostCopyTextMaxFn = char* (*)(char* dst, const char* src, uint16_t count);
using HostAppendTextFn = char* (*)(char* dst, const char* src);
using HostCompareTextFn = int16_t (*)(const char* a, const char* b);
using HostTextLengthFn = uint16_t (*)(const char* text);
using HostGetTimeFn = int32_t (*)(int32_t* time);
using HostPauseFn = void (*)();
using HostPagingBeginFn = void (*)();
using HostPagingCheckFn = uint8_t (*)();

using HostServiceSlot = void (*)();
inline constexpr size_t kServiceSlots = 256;

struct HostServiceTable {
  HostServiceSlot slot[kServiceSlots];  // null where the host offers no service
};

// A host's services by name, each field of its service's exact type, for filling a table.
struct HostServiceSet {
  HostOpenFileFn open_file;
  HostSeekFn seek;
  HostTellFn tell;
  HostReadLineFn read_line;
  HostCloseFileFn close_file;
  HostReadBlockFn read_block;
  HostPrintFn print;
  HostAtEndFn at_end;
  HostRandomFn random;
  HostSeedRandomFn seed_random;
  HostCopyTextFn copy_text;
  HostCopyTextMaxFn copy_text_max;
  HostAppendTextFn append_text;
  HostCompareTextFn compare_text;
  HostTextLengthFn text_length;
  HostGetTimeFn get_time;
  HostPauseFn pause;
  HostPagingBeginFn paging_begin;
  HostPagingCheckFn paging_check;
};

// The table that offers `set` under the service numbers; every other slot is null.
inline HostServiceTable make_service_table(const HostServiceSet& set) {
  HostServiceTable table = {};
  auto put = [&table](HostService number, auto fn) {
    table.slot[number] = reinterpret_cast<HostServiceSlot>(fn);
  };
  put(kServiceOpenFile, set.open_file);
  put(kServiceSeek, set.seek);
  put(kServiceTell, set.tell);
  put(kServiceReadLine, set.read_line);
  put(kServiceCloseFile, set.close_file);
  put(kServiceReadBlock, set.read_block);
  put(kServicePrint, set.print);
  put(kServiceAtEnd, set.at_end);
  put(kServiceRandom, set.random);
  put(kServiceSeedRandom, set.seed_random);
  put(kServiceCopyText, set.copy_text);
  put(kServiceCopyTextMax, set.copy_text_max);
  put(kServiceAppendText, set.append_text);
  put(kServiceCompareText, set.compare_text);
  put(kServiceTextLength, set.text_length);
  put(kServiceGetTime, set.get_time);
  put(kServicePause, set.pause);
  put(kServicePagingBegin, set.paging_begin);
  put(kServicePagingCheck, set.paging_check);
  return table;
}

// The longest host directory, its separator included, that a host names in host_base_dir: a
// door's path buffers hold it together with a folder name of 8 characters, its separator and
// the zero.
inline constexpr uint16_t kLongestBaseDir = 72;

// The host variable block, in the door's own data, filled by the host before each call.
struct HostVariables {
  unsigned char reserved[56];  // the host's own; doors do not use them
  const char* host_base_dir;   // the host's directory, ending in a separator
};
static_assert(offsetof(HostVariables, host_base_dir) == 56, "host_base_dir lies at byte 56");

extern "C" {
// Symbols a door file exports for its host.
extern const uint16_t door_kit_version;
extern HostVariables door_host_variables;
// Binds the door to the host's services. Returns 0, or -1 when the host's kit version
// differs from the door's (nothing is bound then).
int door_kit_bind(uint16_t host_kit_version, const HostServiceTable* services);
// Runs the door once. Returns 0 when door_main returned, -1 when the door called
// door_exit, and -2 when the door was never bound.
int16_t door_kit_entry(int16_t argc, char** argv);
}

// The door's own entry, written by the door.
void door_main(int16_t argc, char** argv);

// Ends the door at once; the host receives -1.
[[noreturn]] void door_exit();

// The service table of the bound host. Doors use the wrappers below instead.
extern const HostServiceTable* kit_services;

template <typename Fn>
inline Fn kit_service(HostService number) {
  return reinterpret_cast<Fn>(kit_services->slot[number]);
}

inline const char* host_base_dir() { return door_host_variables.host_base_dir; }

inline HostFile host_open_file(const char* path, const char* mode) {
  return kit_service<HostOpenFileFn>(kServiceOpenFile)(path, mode);
}
inline int16_t host_seek(HostFile file, int32_t offset, int16_t origin) {
  return kit_service<HostSeekFn>(kServiceSeek)(file, offset, origin);
}
inline int32_t host_tell(HostFile file) { return kit_service<HostTellFn>(kServiceTell)(file); }
inline char* host_read_line(char* buffer, int16_t capacity, HostFile file) {
  return kit_service<HostReadLineFn>(kServiceReadLine)(buffer, capacity, file);
}
inline int16_t host_close_file(HostFile file) {
  return kit_service<HostCloseFileFn>(kServiceCloseFile)(file);
}
inline uint16_t host_read_block(void* dst, uint16_t size, uint16_t count, HostFile file) {
  return kit_service<HostReadBlockFn>(kServiceReadBlock)(dst, size, count, file);
}
template <typename... Args>
inline int16_t host_print(const char* format, Args... args) {
  return kit_service<HostPrintFn>(kServicePrint)(format, args...);
}
inline int16_t host_at_end(HostFile file) { return kit_service<HostAtEndFn>(kServiceAtEnd)(file); }
inline int16_t host_random() { return kit_service<HostRandomFn>(kServiceRandom)(); }
inline void host_seed_random(uint16_t seed) {
  kit_service<HostSeedRandomFn>(kServiceSeedRandom)(seed);
}
inline char* host_copy_text(char* dst, const char* src) {
  return kit_service<HostCopyTextFn>(kServiceCopyText)(dst, src);
}
inline char* host_copy_text_max(char* dst, const char* src, uint16_t count) {
  return kit_service<HostCopyTextMaxFn>(kServiceCopyTextMax)(dst, src, count);
}
inline char* host_append_text(char* dst, const char* src) {
  return kit_service<HostAppendTextFn>(kServiceAppendText)(dst, src);
}
inline int16_t host_compare_text(const char* a, const char* b) {
  return kit_service<HostCompareTextFn>(kServiceCompareText)(a, b);
}
inline uint16_t host_text_length(const char* text) {
  return kit_service<HostTextLengthFn>(kServiceTextLength)(text);
}
inline int32_t host_get_time(int32_t* time) {
  return kit_service<HostGetTimeFn>(kServiceGetTime)(time);
}
inline void host_service_p() { kit_service<HostPauseFn>(kServicePause)(); }
inline void host_paging_begin() { kit_service<HostPagingBeginFn>(kServicePagingBegin)(); }
inline uint8_t host_paging_check() {
  return kit_service<HostPagingCheckFn>(kServicePagingCheck)();
}
