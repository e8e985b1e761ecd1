// The caller's keys, from standard input: a terminal (put into raw mode only while a
// prompt waits), or a pipe or socket handed over by a bulletin-board system.
//
// Input is read a block at a time, as much as has arrived, and taken from the block byte by
// byte; a flood of input costs a read per block, and no wait for a key outlasts its
// deadline by more than the taking of one more block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <termios.h>

#include "host/caller/telnet.h"

// Keys read ahead wait here: those that arrive on a telnet connection between prompts, the
// newest dropped.
inline constexpr size_t kKeyQueueSize = 32;
// The most bytes one read of the input takes.
inline constexpr size_t kInputBlockSize = 4096;

enum class KeyResult : uint8_t {
  kKey,      // a key arrived
  kTimeout,  // none arrived in time
  kEnd,      // the input ended (or failed), or the caller hung up: no key will ever come
};

struct Keyboard {
  int fd;
  bool is_terminal;
  bool raw;          // the terminal is in raw mode now
  bool closed;       // a read found the end of the input, or failed: nothing more is read
  bool ended;        // a wait for a key met the end of the input: the caller is gone
  termios saved;     // the terminal's settings outside prompts
  Telnet* telnet;    // the connection's telnet state, or null: plain bytes
  int watch_fd;      // the caller's output when it is another descriptor, or -1: its
                     // hang-up (a pipe's reader gone) ends a wait as the input's end does
  unsigned char queue[kKeyQueueSize];
  uint8_t queued;    // keys in queue; while there are any, block holds no byte
  size_t block_at;   // the next byte of block to take
  size_t block_length;
  unsigned char block[kInputBlockSize];  // bytes read and not yet taken
};

// Sets up `keys` to read from `fd`.
void keyboard_init(Keyboard* keys, int fd);

// Makes `keys` read telnet through `telnet` from now on.
void keyboard_use_telnet(Keyboard* keys, Telnet* telnet);

// Makes a wait for a key end when `fd`, the caller's output, hangs up.
void keyboard_watch_output(Keyboard* keys, int fd);

// Takes what has arrived on a telnet connection, at most one block, waiting up to `wait_ms`
// milliseconds (0: no wait) for it when nothing has: its commands take effect (a window
// size reported), its keys wait in the queue for the next read. Returns false once the
// input has ended or failed (the caller closed the connection, or its sending side).
bool keyboard_take_arrived(Keyboard* keys, int wait_ms);

// Puts a terminal into raw mode (no echo, no line editing, no signal keys) for a prompt.
// Does nothing for other input or when already raw.
void keyboard_raw_begin(Keyboard* keys);

// Gives a terminal back its settings from before keyboard_raw_begin.
void keyboard_raw_end(Keyboard* keys);

// Waits until `deadline_ms` (monotonic_ms time) for one key; a key already read is taken
// even when the deadline has passed. Enter sent as CR LF or CR NUL (a raw connection)
// arrives as the single key CR. The wait ends early, as the input's end (which sets
// `ended`), when the input ends, the caller hangs up (hangup.h) or the watched output hangs
// up.
KeyResult keyboard_read(Keyboard* keys, int64_t deadline_ms, unsigned char* key);

// The caller's screen size when it changed since the last call: the size a telnet client
// reported, or, on other input, the window of terminal `screen_fd` after a SIGWINCH (a
// side it does not tell is 0). Returns false when nothing changed or the size is not known.
bool keyboard_new_size(Keyboard* keys, int screen_fd, uint16_t* rows, uint16_t* columns);

// Makes every terminating signal that can be caught (INT, TERM, QUIT, USR1, USR2, ALRM) give
// the terminal of a prompt in progress its settings back before it ends the host as it would
// have; SIGHUP gives them back and notes the hang-up (hangup.h) instead of ending the host.
// SIGTSTP gives them back before the host stops, and SIGCONT puts a prompt's terminal back
// into raw mode. SIGWINCH notes the window's change for keyboard_new_size. Signals the host
// was started with ignored stay ignored.
void install_terminal_restore_on_signals();
