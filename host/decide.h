// The decision of a run: what the sysop's options, the caller's drop file, the board's
// connection and the terminal the host runs on mean for this caller, by the rule of
// precedence (host/board/precedence.h), taken once before the door's first call; the services
// work from the result alone. Each function here is pure: what the run learnt of the world
// (the terminal, the environment) comes in as arguments.
#pragma once

#include <cstdint>
#include <sys/types.h>

#include "formats/charset.h"
#include "host/board/dropfile.h"
#include "host/board/options.h"
#include "host/board/precedence.h"
#include "host/draw/draw.h"
#include "host/services/services.h"

// A terminal that cannot tell its size, and a caller on a socket, get the classic rows.
inline constexpr uint16_t kFallbackRows = 24;

// What the run learnt of the terminal it runs on, its standard output.
struct Terminal {
  bool is_terminal;  // standard output is a terminal
  uint16_t rows;     // the size it tells; 0 for what it does not tell
  uint16_t columns;
  // What the locale's character set means for a caller there: kUtf8, kCp437, else kAscii.
  // Looked at only when charset_from_locale says so.
  Charset charset;
};

// The drop file of the caller: the one the options name, else `from_environment` (the
// BBSDEV_DRP variable's value, or null); null with kDefault for none.
Said<const char*> drop_file_named(const HostOptions& options, const char* from_environment);

// The caller's connection: the socket the options name, else the one the drop file (`caller`,
// or null) names; -1 with kDefault for a caller on standard input and output.
Said<int32_t> caller_socket(const HostOptions& options, const DropFile* caller);

// Whether the caller's character set is left to the terminal's locale, no other source
// naming one. The run reads the locale only then: loading it costs more than a cookie does.
bool charset_from_locale(const HostOptions& options, const DropFile* caller);

// The settings of a run for the caller the drop file (`caller`, or null) describes, on
// `terminal`.
HostSettings decide_settings(const HostOptions& options, const DropFile* caller,
                             const Terminal& terminal);

// The draw of a run for the caller the drop file (`caller`, or null) describes, the login
// user being `login_uid`.
DrawDecision decide_draw(const HostOptions& options, const DropFile* caller, uid_t login_uid);

// Why the sysop's draw settings cannot serve, written into `message`: --deck without
// --state-dir, --rated without --rated-level. Returns false then.
bool draw_options_hold(const HostOptions& options, char* message, size_t message_size);
