// A door file built for kit version 2.9: a host of 2.10 must refuse it before binding.
#include "kit/door_kit.h"

extern "C" {
const uint16_t door_kit_version = 0x0209;
HostVariables door_host_variables = {};

int door_kit_bind(uint16_t host_kit_version, const HostServiceTable*) {
  return host_kit_version == 0x0209 ? 0 : -1;
}

int16_t door_kit_entry(int16_t, char**) { return 0; }
}
