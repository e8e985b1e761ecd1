// The door's files as the run's draw (host/draw/draw.h) shows them. For each cookie file the
// door opens in its cookie directory, the draw decides the cookie when a setting applies, and
// the door is served the chosen member's cookie file and, for its index, a view that holds
// the chosen record alone: the door's own draw, unchanged, can land on no other. A name that
// is not there for the caller (a rated file, a group with no member to show) is refused as a
// missing file is, and the door falls back. Without a setting that applies, the door opens
// its files as they are.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/draw/draw.h"

enum class DoorFileKind : uint8_t {
  kAsAsked,     // the file the door named, as it is
  kRefused,     // no file: the name is not there for this caller
  kCookieFile,  // the cookie file `path` in place of the one named
  kIndexView,   // the view `bytes` in place of the index named; `path` the index it stands for
};

struct DoorFile {
  DoorFileKind kind;
  const char* path;
  const unsigned char* bytes;
  size_t size;
  const char* why;  // kRefused: why, for the door's notes
  int fd;           // kCookieFile: `path` open, the opener's to close; -1: open `path`
};

// Sets up the draw of the run: `decision` for the caller, the door's host directory
// `base_dir` (which lasts until draw_view_end), the present time `now`. The page is the host
// state's (services.h), set up before. Returns false with `message` filled when --fit is
// given without a page (0 rows).
bool draw_view_begin(const DrawDecision& decision, const char* base_dir, time_t now,
                     char* message, size_t message_size);

// What the door gets when it opens `path` (a DOS path, as the door builds it) in `mode`.
DoorFile draw_view_of(const char* path, const char* mode);

// Ends the run's draw: its deck's state directory closed.
void draw_view_end();
