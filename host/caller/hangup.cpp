#include "host/caller/hangup.h"

#include <cerrno>
#include <csignal>
#include <ctime>

namespace {

volatile sig_atomic_t noted = 0;

}  // namespace

void note_hangup() { noted = 1; }

bool hung_up() { return noted != 0; }

int64_t monotonic_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

int hangup_poll(pollfd* fds, nfds_t count, int timeout_ms) {
  // SIGHUP is held from the test of the flag until ppoll lets it in, so that one that comes
  // in between ends the wait instead of being noted only after it.
  sigset_t hangup;
  sigemptyset(&hangup);
  sigaddset(&hangup, SIGHUP);
  sigset_t original;
  if (sigprocmask(SIG_BLOCK, &hangup, &original) != 0) return -1;
  int result = kHungUp;
  int error = 0;
  if (!hung_up()) {
    sigset_t waiting = original;
    sigdelset(&waiting, SIGHUP);
    const timespec timeout = {timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1000000};
    result = ppoll(fds, count, &timeout, &waiting);
    error = errno;
    if (hung_up()) result = kHungUp;
  }
  sigprocmask(SIG_SETMASK, &original, nullptr);
  errno = error;
  return result;
}
