#include "host/services/door_loader.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void* find_symbol(void* handle, const char* name) {
  dlerror();
  return dlsym(handle, name);
}

}  // namespace

void format_kit_version(uint16_t version, char* out, size_t out_size) {
  snprintf(out, out_size, "%u.%u", static_cast<unsigned>(version >> 8),
           static_cast<unsigned>(version & 0xFF));
}

bool open_door(LoadedDoor* door, const char* path, char* message, size_t message_size) {
  *door = LoadedDoor{};
  // dlopen searches the library path for a name without a slash; a door is always a file.
  char local[4096];
  const char* target = path;
  if (strchr(path, '/') == nullptr) {
    if (snprintf(local, sizeof local, "./%s", path) >= static_cast<int>(sizeof local)) {
      snprintf(message, message_size, "cannot load door file %s: name too long", path);
      return false;
    }
    target = local;
  }
  // dlopen would wait on a FIFO for ever and read a device: a door is a regular file. The
  // descriptor is opened without waiting; a file that cannot be opened is left to dlopen,
  // whose message says why.
  const int fd = open(target, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    struct stat info = {};
    const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    close(fd);
    if (!regular) {
      snprintf(message, message_size, "cannot load door file %s: not a regular file", path);
      return false;
    }
  }
  door->handle = dlopen(target, RTLD_NOW | RTLD_LOCAL);
  if (door->handle == nullptr) {
    const char* why = dlerror();
    snprintf(message, message_size, "cannot load door file %s: %s", path,
             why != nullptr ? why : "unknown error");
    return false;
  }
  return true;
}

bool bind_door(LoadedDoor* door, const char* path, const HostServiceTable* services,
               char* message, size_t message_size) {
  door->kit_version = static_cast<const uint16_t*>(find_symbol(door->handle, "door_kit_version"));
  if (door->kit_version == nullptr) {
    snprintf(message, message_size, "%s is not a door file: it has no door_kit_version", path);
    return false;
  }
  if (*door->kit_version != kKitVersion) {
    char theirs[16];
    char ours[16];
    format_kit_version(*door->kit_version, theirs, sizeof theirs);
    format_kit_version(kKitVersion, ours, sizeof ours);
    snprintf(message, message_size, "door file %s: kit version %s, this host speaks %s", path,
             theirs, ours);
    return false;
  }
  // Converting an object pointer from dlsym to a function pointer is what POSIX promises.
  door->bind = reinterpret_cast<DoorKitBindFn>(find_symbol(door->handle, "door_kit_bind"));
  door->entry = reinterpret_cast<DoorKitEntryFn>(find_symbol(door->handle, "door_kit_entry"));
  door->variables =
      static_cast<HostVariables*>(find_symbol(door->handle, "door_host_variables"));
  const char* missing = door->bind == nullptr        ? "door_kit_bind"
                        : door->entry == nullptr     ? "door_kit_entry"
                        : door->variables == nullptr ? "door_host_variables"
                                                     : nullptr;
  if (missing != nullptr) {
    snprintf(message, message_size, "door file %s: missing entry %s", path, missing);
    return false;
  }
  if (door->bind(kKitVersion, services) != 0) {
    char ours[16];
    format_kit_version(kKitVersion, ours, sizeof ours);
    snprintf(message, message_size, "door file %s: refuses kit version %s of this host", path,
             ours);
    return false;
  }
  return true;
}

void close_door(LoadedDoor* door) {
  if (door->handle != nullptr) dlclose(door->handle);
  *door = LoadedDoor{};
}
