// The caller's hang-up as the bulletin-board system signals it (SIGHUP), noted where the
// output and the keyboard see it.
//
// The signal handler only notes it. A wait for the caller goes through hangup_poll, which
// a hang-up ends even when it comes just before the wait begins.
#pragma once

#include <poll.h>

#include <cstdint>

// hangup_poll's result once the caller hung up.
inline constexpr int kHungUp = -2;

// Notes the hang-up; safe in a signal handler.
void note_hangup();

// True once the caller hung up.
bool hung_up();

// poll(2) over `fds` for up to `timeout_ms` (0: no wait), ended by a hang-up: returns
// kHungUp once the caller hung up, else poll's result (-1 with errno set on failure, EINTR
// for another signal).
int hangup_poll(pollfd* fds, nfds_t count, int timeout_ms);

// Milliseconds of the monotonic clock that the waits for the caller and their deadlines
// count by.
int64_t monotonic_ms();
