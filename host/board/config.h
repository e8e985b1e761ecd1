// The settings file, doorhost.conf: doorhost's options for every run, so that a board's
// command line stays short.
//
// A text file of lines `NAME = VALUE`, NAME one of the host's long options without "--"
// (base-dir, lines, log, ...), VALUE the rest of the line, as the option takes it on the
// command line. A flag's VALUE is `yes` or `no`. Spaces and tabs around NAME and VALUE, and
// a CR at the end of a line, do not count. A line whose first character other than a space
// or a tab is '#' is a comment; a blank line is nothing. Every other line is an error, and so
// is a NAME given twice (but `group`, one line for each group), a NAME that only the command
// line takes (help, version, config) and a zero byte. A VALUE is taken as written: one that
// holds a '#' after a blank, begins with a quote or begins with '~' reads as a comment,
// quoting or a home directory would elsewhere, and is an error that says what to write
// instead. The command line wins over the file, an option given there over all of the file's
// lines of its NAME.
//
// Without --config, the host reads the file of its installation: etc/vandrel/doorhost.conf
// below the prefix its program lies in (the folder above bin/), or /etc/vandrel/doorhost.conf
// when that prefix is /usr. A missing file of the installation is no error.
#pragma once

#include <cstddef>

#include "host/board/options.h"
#include "host/services/dos_path.h"

// The largest settings file the host reads.
inline constexpr size_t kLargestSettingsFile = 65536;

// Sets `options` from the settings in text[0..size-1], a UTF-8 byte order mark at its start
// passed over, which is changed in place, text[size] included: each VALUE ends at a zero and
// the options point at them, so `text` must outlive them; each option set is marked as the settings file's. Returns false with `message` filled
// ("FILE:LINE: what is wrong", FILE being `file_name`) at the first bad line; the options may
// then hold what the lines before it set. The options keep `file_name`, which must outlive
// them too, and the line of each option set (setting_origin, options.h).
bool parse_settings(char* text, size_t size, const char* file_name, HostOptions* options,
                    char* message, size_t message_size);

// Room for the text of a settings file, and a zero after its last line.
struct SettingsText {
  char bytes[kLargestSettingsFile + 1];
  char path[kHostPathSize];  // the file's, as the options name it
};

// Reads the settings file at `path`, found by the rule of paths/follow.h, into `text` and sets
// `options` from it, so that `text` must outlive them. When `required` is false a file that
// does not exist leaves the options as they were. Returns false with `message` filled when the
// file cannot be read, is a directory, a FIFO or a device (refused before it is opened; the
// null device reads as an empty file), is larger than kLargestSettingsFile, or holds a bad line.
bool read_settings_file(const char* path, bool required, SettingsText* text,
                        HostOptions* options, char* message, size_t message_size);

// Writes into `out` the installation's settings file for a program in `program_dir`, whose
// prefix lies `prefix_from_bin` above it ("..", "../.."). Returns false when it does not fit.
bool settings_path_for(const char* program_dir, const char* prefix_from_bin, char* out,
                       size_t out_size);

// The installation's settings file of the running program. Returns false when the program's
// own path cannot be learnt or the name does not fit.
bool installed_settings_path(char* out, size_t out_size);
