#include "host/caller/keyboard.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <initializer_list>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "host/caller/hangup.h"

namespace {

// What the signal handlers need to undo a raw mode in progress and to set it again; fd is -1
// outside prompts.
volatile sig_atomic_t raw_terminal_fd = -1;
termios raw_terminal_saved;
termios raw_terminal_raw;
// A SIGWINCH came since keyboard_new_size last asked the terminal's size.
volatile sig_atomic_t window_changed = 0;

void restore_terminal() {
  const int fd = raw_terminal_fd;
  if (fd >= 0) tcsetattr(fd, TCSANOW, &raw_terminal_saved);
}

void restore_and_reraise(int signal_number) {
  restore_terminal();
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

void on_hangup(int) {
  const int saved_errno = errno;
  restore_terminal();
  raw_terminal_fd = -1;
  note_hangup();
  errno = saved_errno;
}

void on_window_change(int) { window_changed = 1; }

void on_continue(int) {
  const int saved_errno = errno;
  const int fd = raw_terminal_fd;
  if (fd >= 0) tcsetattr(fd, TCSANOW, &raw_terminal_raw);
  errno = saved_errno;
}

void install(int signal_number, void (*handler)(int)) {
  struct sigaction current;
  if (sigaction(signal_number, nullptr, &current) != 0) return;
  if (current.sa_handler == SIG_IGN) return;
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a wait or a write under way returns, to see the hang-up.
  sigaction(signal_number, &action, nullptr);
}

// The shell that resumes a stopped host does not give it back its raw mode: the host stops
// with the terminal's own settings and sets raw mode again once it goes on.
void on_stop(int signal_number) {
  const int saved_errno = errno;
  restore_terminal();
  signal(signal_number, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal_number);  // stops here until SIGCONT
  install(signal_number, on_stop);
  on_continue(SIGCONT);
  errno = saved_errno;
}

// Reads the next block of input into keys->block, which holds no byte, waiting for it until
// `deadline_ms` (monotonic_ms time; one already passed: no wait). The caller's hang-up, the
// input's end and a watched output that hangs up end the wait as the input's end, after which
// nothing more is read.
KeyResult read_block(Keyboard* keys, int64_t deadline_ms) {
  keys->block_at = 0;
  keys->block_length = 0;
  for (;;) {
    int64_t left = deadline_ms - monotonic_ms();
    if (left < 0) left = 0;
    if (left > INT_MAX) left = INT_MAX;
    // poll skips the entries whose descriptor is -1.
    pollfd p[2] = {{keys->fd, POLLIN, 0}, {keys->watch_fd, 0, 0}};
    const int ready = hangup_poll(p, 2, static_cast<int>(left));
    if (ready < 0 && ready != kHungUp && errno == EINTR) continue;
    if (ready < 0 || (p[1].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) break;
    if (p[0].revents == 0) return KeyResult::kTimeout;
    const ssize_t n = read(keys->fd, keys->block, sizeof keys->block);
    if (n > 0) {
      keys->block_length = static_cast<size_t>(n);
      return KeyResult::kKey;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    break;
  }
  keys->closed = true;
  return KeyResult::kEnd;
}

// The key the next byte of the block makes, or -1 for a byte of a telnet command.
int take_byte(Keyboard* keys) {
  const unsigned char byte = keys->block[keys->block_at++];
  return keys->telnet != nullptr ? telnet_input(keys->telnet, byte) : byte;
}

// The next key, from the block or, once it is used up, from the blocks that arrive until
// `deadline_ms`. Bytes already read are taken whatever the deadline; once it has passed,
// one more block is read without a wait, so that a key that has arrived is still taken
// while a flood of bytes that make no key cannot hold the wait open.
KeyResult next_key(Keyboard* keys, int64_t deadline_ms, unsigned char* key) {
  if (hung_up()) return KeyResult::kEnd;
  bool read_late = false;
  for (;;) {
    while (keys->block_at < keys->block_length) {
      const int decoded = take_byte(keys);
      if (decoded >= 0) {
        *key = static_cast<unsigned char>(decoded);
        return KeyResult::kKey;
      }
    }
    if (keys->closed) return KeyResult::kEnd;
    if (monotonic_ms() >= deadline_ms) {
      if (read_late) return KeyResult::kTimeout;
      read_late = true;
    }
    const KeyResult got = read_block(keys, deadline_ms);
    if (got != KeyResult::kKey) return got;
  }
}

}  // namespace

void keyboard_init(Keyboard* keys, int fd) {
  keys->fd = fd;
  keys->raw = false;
  keys->closed = false;
  keys->ended = false;
  keys->is_terminal = isatty(fd) != 0 && tcgetattr(fd, &keys->saved) == 0;
  keys->telnet = nullptr;
  keys->watch_fd = -1;
  keys->queued = 0;
  keys->block_at = 0;
  keys->block_length = 0;
}

void keyboard_use_telnet(Keyboard* keys, Telnet* telnet) { keys->telnet = telnet; }

void keyboard_watch_output(Keyboard* keys, int fd) {
  keys->watch_fd = fd != keys->fd ? fd : -1;
}

bool keyboard_take_arrived(Keyboard* keys, int wait_ms) {
  if (keys->telnet == nullptr) return !keys->closed;
  if (keys->block_at == keys->block_length && !keys->closed) {
    read_block(keys, wait_ms > 0 ? monotonic_ms() + wait_ms : 0);
  }
  while (keys->block_at < keys->block_length) {
    const int key = take_byte(keys);
    if (key >= 0 && keys->queued < kKeyQueueSize) {
      keys->queue[keys->queued++] = static_cast<unsigned char>(key);
    }
  }
  return !keys->closed;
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
  raw_terminal_raw = raw;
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

KeyResult keyboard_read(Keyboard* keys, int64_t deadline_ms, unsigned char* key) {
  if (keys->queued > 0) {
    *key = keys->queue[0];
    --keys->queued;
    memmove(keys->queue, keys->queue + 1, keys->queued);
    return KeyResult::kKey;
  }
  const KeyResult result = next_key(keys, deadline_ms, key);
  if (result == KeyResult::kEnd) keys->ended = true;
  if (result != KeyResult::kKey || keys->telnet != nullptr || *key != '\r') return result;
  // The second byte of a CR LF or CR NUL Enter arrives with the first or not at all.
  if (keys->block_at == keys->block_length && !keys->closed) read_block(keys, 0);
  if (keys->block_at < keys->block_length) {
    const unsigned char next = keys->block[keys->block_at];
    if (next == '\n' || next == '\0') ++keys->block_at;
  }
  return KeyResult::kKey;
}

bool keyboard_new_size(Keyboard* keys, int screen_fd, uint16_t* rows, uint16_t* columns) {
  if (keys->telnet != nullptr) {
    if (!keys->telnet->size_reported) return false;
    keys->telnet->size_reported = false;
    *rows = keys->telnet->rows;
    *columns = keys->telnet->columns;
    return true;
  }
  if (window_changed == 0) return false;
  // Cleared before the size is asked, so that a change after the question is seen next time.
  window_changed = 0;
  winsize size = {};
  if (ioctl(screen_fd, TIOCGWINSZ, &size) != 0) return false;
  *rows = size.ws_row;
  *columns = size.ws_col;
  return true;
}

void install_terminal_restore_on_signals() {
  for (const int signal_number : {SIGINT, SIGTERM, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM}) {
    install(signal_number, restore_and_reraise);
  }
  install(SIGHUP, on_hangup);
  install(SIGTSTP, on_stop);
  install(SIGCONT, on_continue);
  install(SIGWINCH, on_window_change);
}
