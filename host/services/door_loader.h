// Loading a door file: open it, check and bind its kit, find its entry, and close it.
//
// Each step reports the stage that failed in a message that names the door file, so the
// person who started the host can tell a file that is no shared object from a door built
// for another kit.
#pragma once

#include <cstddef>

#include "kit/door_kit.h"

using DoorKitBindFn = int (*)(uint16_t host_kit_version, const HostServiceTable* services);
using DoorKitEntryFn = int16_t (*)(int16_t argc, char** argv);

struct LoadedDoor {
  void* handle;                    // from dlopen; null when closed
  const uint16_t* kit_version;     // the door's door_kit_version
  HostVariables* variables;        // the door's door_host_variables
  DoorKitBindFn bind;
  DoorKitEntryFn entry;
};

// Longest message a loader step writes, zero included.
inline constexpr size_t kLoaderMessageSize = 512;

// Opens the door file at `path` (a path: a bare name is taken from the working directory,
// never from the library search path). Returns false with `message` filled, and `door`
// closed, when the file does not load as a shared object.
bool open_door(LoadedDoor* door, const char* path, char* message, size_t message_size);

// Finds the kit symbols of an open door, checks its kit version against this host's and
// binds it to `services`. Returns false with `message` filled when a symbol is missing, the
// versions differ, or the door refuses the binding; the door stays open either way.
bool bind_door(LoadedDoor* door, const char* path, const HostServiceTable* services,
               char* message, size_t message_size);

// Closes the door file; closing a closed door does nothing.
void close_door(LoadedDoor* door);

// Writes a kit version as major.minor ("2.10" for 0x020A) into out.
void format_kit_version(uint16_t version, char* out, size_t out_size);
