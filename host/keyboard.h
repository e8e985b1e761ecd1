// The caller's keys, from standard input: a terminal (put into raw mode only while a
// prompt waits), or a pipe or socket handed over by a bulletin-board system.
#pragma once

#include <cstdint>
#include <termios.h>

enum class KeyResult : uint8_t {
  kKey,      // a key arrived
  kTimeout,  // none arrived in time
  kEnd,      // the input ended (or failed): no key will ever come
};

struct Keyboard {
  int fd;
  bool is_terminal;
  bool raw;          // the terminal is in raw mode now
  int pending;       // a byte read ahead and not yet handed out, or -1
  bool ended;        // a read found the end of the input: the caller is gone
  termios saved;     // the terminal's settings outside prompts
};

// Sets up `keys` to read from `fd`.
void keyboard_init(Keyboard* keys, int fd);

// Puts a terminal into raw mode (no echo, no line editing, no signal keys) for a prompt.
// Does nothing for other input or when already raw.
void keyboard_raw_begin(Keyboard* keys);

// Gives a terminal back its settings from before keyboard_raw_begin.
void keyboard_raw_end(Keyboard* keys);

// Waits up to `timeout_ms` milliseconds for one key. Enter sent as CR LF or CR NUL (a raw
// connection) arrives as the single key CR.
KeyResult keyboard_read(Keyboard* keys, int timeout_ms, unsigned char* key);

// Makes SIGINT, SIGTERM and SIGHUP give the terminal of a prompt in progress its settings
// back before they end the host as they would have; signals the host was started with
// ignored stay ignored.
void install_terminal_restore_on_signals();
