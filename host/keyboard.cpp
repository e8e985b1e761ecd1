#include "host/keyboard.h"

#include <cerrno>
#include <csignal>
#include <initializer_list>
#include <ctime>
#include <poll.h>
#include <unistd.h>

namespace {

// What the signal handler needs to undo a raw mode in progress; fd is -1 outside prompts.
volatile sig_atomic_t raw_terminal_fd = -1;
termios raw_terminal_saved;

void restore_and_reraise(int signal_number) {
  const int fd = raw_terminal_fd;
  if (fd >= 0) tcsetattr(fd, TCSANOW, &raw_terminal_saved);
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

int64_t now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Waits for a readable byte until `deadline_ms` (now_ms time) and reads it.
KeyResult read_byte(int fd, int64_t deadline_ms, unsigned char* byte) {
  for (;;) {
    const int64_t left = deadline_ms - now_ms();
    pollfd p = {fd, POLLIN, 0};
    const int ready = poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return KeyResult::kEnd;
    if (ready == 0) return KeyResult::kTimeout;
    const ssize_t n = read(fd, byte, 1);
    if (n == 1) return KeyResult::kKey;
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    return KeyResult::kEnd;
  }
}

}  // namespace

void keyboard_init(Keyboard* keys, int fd) {
  keys->fd = fd;
  keys->raw = false;
  keys->pending = -1;
  keys->ended = false;
  keys->is_terminal = isatty(fd) != 0 && tcgetattr(fd, &keys->saved) == 0;
}

void keyboard_raw_begin(Keyboard* keys) {
  if (!keys->is_terminal || keys->raw) return;
  if (tcgetattr(keys->fd, &keys->saved) != 0) return;
  termios raw = keys->saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL | ISIG | IEXTEN));
  raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | INLCR | IGNCR));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // The handler must see the saved settings before it can see the descriptor.
  raw_terminal_saved = keys->saved;
  raw_terminal_fd = keys->fd;
  if (tcsetattr(keys->fd, TCSANOW, &raw) != 0) {
    raw_terminal_fd = -1;
    return;
  }
  keys->raw = true;
}

void keyboard_raw_end(Keyboard* keys) {
  if (!keys->raw) return;
  tcsetattr(keys->fd, TCSANOW, &keys->saved);
  raw_terminal_fd = -1;
  keys->raw = false;
}

KeyResult keyboard_read(Keyboard* keys, int timeout_ms, unsigned char* key) {
  if (keys->pending >= 0) {
    *key = static_cast<unsigned char>(keys->pending);
    keys->pending = -1;
    return KeyResult::kKey;
  }
  const KeyResult result = read_byte(keys->fd, now_ms() + timeout_ms, key);
  if (result == KeyResult::kEnd) keys->ended = true;
  if (result != KeyResult::kKey || *key != '\r') return result;
  // The second byte of a CR LF or CR NUL Enter arrives with the first or not at all.
  unsigned char next = 0;
  if (read_byte(keys->fd, 0, &next) == KeyResult::kKey && next != '\n' && next != '\0') {
    keys->pending = next;
  }
  return KeyResult::kKey;
}

void install_terminal_restore_on_signals() {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current;
    if (sigaction(signal_number, nullptr, &current) != 0) continue;
    if (current.sa_handler == SIG_IGN) continue;
    struct sigaction action = {};
    action.sa_handler = restore_and_reraise;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
  }
}
