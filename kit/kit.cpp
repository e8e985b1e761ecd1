// The door's half of the kit: the exported symbols a host looks for, the binding to the
// host's service table, and the run of door_main with its early way out.
#include "kit/door_kit.h"

#include <csetjmp>
#include <cstdlib>

// A door file is built with hidden visibility: these four are all that it exports, and
// all that its host looks up.
extern "C" {
__attribute__((visibility("default"))) extern const uint16_t door_kit_version;
__attribute__((visibility("default"))) extern HostVariables door_host_variables;
__attribute__((visibility("default"))) int door_kit_bind(uint16_t host_kit_version,
                                                         const HostServiceTable* services);
__attribute__((visibility("default"))) int16_t door_kit_entry(int16_t argc, char** argv);

const uint16_t door_kit_version = kKitVersion;
HostVariables door_host_variables = {};
}

const HostServiceTable* kit_services = nullptr;

namespace {

// The jump point of the run in progress; null between runs. A run started by the door
// through the host (a nested run) keeps the outer one to restore when it ends.
std::jmp_buf* active_run = nullptr;

}  // namespace

extern "C" int door_kit_bind(uint16_t host_kit_version, const HostServiceTable* services) {
  if (host_kit_version != kKitVersion || services == nullptr) return -1;
  kit_services = services;
  return 0;
}

// door_exit leaves door_main by longjmp. That is sound here because a door is plain
// procedural code: no frame between this entry and door_exit holds an object with a
// destructor, so skipping those frames leaves nothing undone.
extern "C" int16_t door_kit_entry(int16_t argc, char** argv) {
  if (kit_services == nullptr) return -2;
  std::jmp_buf run;
  std::jmp_buf* const outer = active_run;
  active_run = &run;
  if (setjmp(run) != 0) {
    active_run = outer;
    return -1;
  }
  door_main(argc, argv);
  active_run = outer;
  return 0;
}

void door_exit() {
  // Outside a run there is no host call to return to: that is a fault of the door.
  if (active_run == nullptr) std::abort();
  std::longjmp(*active_run, 1);
}
