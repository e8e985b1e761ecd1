// One run of the host: the command line, the door file, the door's call, the exit status.
#pragma once

#include <cstddef>

// Exit statuses of the host.
inline constexpr int kExitDoorReturned = 0;
inline constexpr int kExitDoorEnded = 255;  // the door ended through door_exit
inline constexpr int kExitCannotRun = 2;    // usage, door file, kit version, base directory
// The caller was lost during the run: the output failed (a hang-up) or the input ended
// while a prompt waited for a key.
inline constexpr int kExitCallerLost = 3;

// Runs doorhost with its command line, writing the door's output to standard output and
// the host's own messages to standard error. Returns the exit status.
int run_host(int argc, char** argv);

// The door's name as its entry 0 gets it: the base name of `path` without ".so".
void door_name_of(const char* path, char* out, size_t out_size);
