// Finding the door file a DOOR argument names.
//
// A DOOR with a '/' is a path, used as it is. A bare name (no '/') is a door installed by
// name: ".so" is appended when the name has no extension, and the file is looked for in each
// folder of the colon-separated VANDREL_DOOR_PATH in turn (empty entries are skipped), then
// in the installed doors folder, which lies at a fixed place relative to the doorhost
// program, so a moved installation still finds its doors. The first regular file found is
// the door.
#pragma once

#include <cstddef>

inline constexpr char kDoorPathVariable[] = "VANDREL_DOOR_PATH";

// True when `door` is a bare name to be looked up rather than a path.
bool is_bare_door_name(const char* door);

// Looks for the bare name `name` in the folders of `search_path` (null: none) and then in
// `installed_dir` (null: none). Writes the path of the first regular file found into out and
// returns true; returns false with `message` filled, naming the file and every folder looked
// in, when none holds it or the path does not fit in out_size bytes.
bool find_door_file(const char* name, const char* search_path, const char* installed_dir,
                    char* out, size_t out_size, char* message, size_t message_size);

// Writes the folder of the running program (learnt from /proc/self/exe) into out, without
// a final '/'. Returns false when it cannot be learnt or does not fit.
bool program_dir(char* out, size_t out_size);

// Writes the installed doors folder of the running program into out: its own folder (learnt
// from /proc/self/exe) joined with the doors folder's place relative to it. Returns false
// when the program's path cannot be learnt or the result does not fit.
bool installed_door_dir(char* out, size_t out_size);
