// A door file of the right kit version that lacks door_kit_entry.
#include "kit/door_kit.h"

extern "C" {
const uint16_t door_kit_version = kKitVersion;
HostVariables door_host_variables = {};

int door_kit_bind(uint16_t, const HostServiceTable*) {
  return 0;
}
}
