// The host's service table and the state behind the services that have none of their own
// file: output, paging and pause, clock and generator.
//
// Services are plain functions, so they work on one host state set up by host_services_init
// before the door's first call.
#pragma once

#include <cstdint>

#include "host/caller/keyboard.h"
#include "host/caller/output.h"
#include "host/caller/paging.h"
#include "host/services/cookie_text.h"
#include "host/services/random.h"
#include "host/caller/telnet.h"
#include "kit/door_kit.h"

// What a run decided for this caller from the command line, the settings file, the drop
// file and the terminal (host/decide.h): set once before the door's first call, read by the
// services.
struct HostSettings {
  int output_fd;
  int input_fd;
  bool telnet;            // input_fd and output_fd are the caller's telnet connection
  Charset charset;
  CookieCharset cookie_charset;  // the character set of the cookies' text
  bool crlf;
  bool no_ansi;           // the caller's terminal takes no ANSI escape sequences
  uint16_t lines;         // rows of a page; 0: no paging
  bool lines_fixed;       // lines was given (--lines): a new size of the caller's screen
                          // does not change it
  uint16_t columns;       // the caller's screen width; 0 when unknown
  bool columns_fixed;     // columns was given (--columns), and stays likewise
  int prompt_timeout_ms;  // how long a prompt waits for a key
  int32_t minutes_left;   // the caller's time from now on, or -1 when not known
  int64_t logoff;         // the instant the caller's time ends (seconds since 1970, UTC), or
                          // 0: it ends minutes_left from now
  bool clock_fixed;
  int32_t clock;          // the time reported when clock_fixed
  bool daily;             // a cookie of the day: the draw follows the local date alone
};

// The small records first, each large one's buffer at its end: a run without keys pressed
// touches the keyboard's buffer not at all and the output's only as far as it writes.
struct HostState {
  HostSettings settings;
  Paging paging;
  CookieText cookie;  // the character set of the cookie text, given by the file services
  RandomState random;
  Telnet telnet;  // the connection's telnet state, when the caller is on a socket
  Keyboard keys;
  Output out;
};

// How long the start of a run waits for a telnet client's window size after asking for it;
// a client that reported it to the board already may never answer again.
inline constexpr int kWindowSizeWaitMs = 500;

// The state the services work on.
HostState* host_state();

// Sets up the host state for a run; the generator starts as if seeded with 0, with entropy
// of its own unless the clock is fixed, or with the local date's alone for a cookie of the
// day. On a telnet connection it asks the client for its window size (IAC DO NAWS) and waits
// up to kWindowSizeWaitMs for the answer.
void host_services_init(const HostSettings& settings);

// Takes what a telnet client sent since, at most a block (its window size counts from the
// next text written, unless fixed). Returns false once the caller hung up; the end of the
// caller's input ends nothing here.
bool host_take_client_input();

// Writes out the buffered output of the door. Returns false once the output has failed.
bool host_services_flush();

// Fills every slot of `table` that the host serves and clears the others.
void fill_service_table(HostServiceTable* table);

// The services of this file, in the kit's signatures.
int16_t service_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
int32_t service_get_time(int32_t* time);
int16_t service_random();
void service_seed_random(uint16_t seed);
void service_pause();
void service_paging_begin();
uint8_t service_paging_check();
