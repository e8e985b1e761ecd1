// doorhost's own messages: on standard error, or, with --log FILE, appended to FILE.
//
// A line of the log is "TIME doorhost[PID] NODE: MESSAGE", TIME the local time as
// 2026-12-22T06:30:00+0100 and NODE the node's drop file and socket as given ("drop file
// /srv/bbs/node1/DOOR32.SYS", "socket 5", both, or "no drop file"), so that the lines of
// many nodes in one log tell their callers apart without naming them; a message that opens
// with the node's drop file ("drop file PATH: ...", a refusal) names it there once. Each line
// is one write on a file opened for appending. Messages never hold the caller's names,
// password or keys: only the host's files and what failed. The names and values in them
// (paths, settings, arguments) are outside text, shown by the rule of formats/outside_text.h:
// control bytes and broken UTF-8 escaped, on standard error as in the log.
//
// A log that cannot be opened keeps no caller from the door: the host says so once on
// standard error and goes on without it. A write to the log that fails (a full disk) sends
// that message, and every later one, to standard error.
//
// Notes are messages for the sysop trying a door out (a cookie file the door could not
// open): they are written only with a log or --verbose, since under a board standard error
// is often the caller's screen.
#pragma once

#include <cstddef>

// Opens `path` for appending, creating it when missing, by the rule of paths/follow.h: every
// directory on the way opened from the last, a link made by another user than the one
// running (or root) followed only to what that user owns (a file of theirs or, where none
// stands yet, a directory of theirs). Returns false with `message` filled when it cannot be
// opened, is not a regular file (a FIFO or device is refused without waiting for it) or a link
// on the way leads elsewhere.
bool log_open(const char* path, char* message, size_t message_size);

// The node the log's lines name: its drop file (null: none) and socket (-1: none).
void log_set_node(const char* dropfile, int socket_fd);

// With `verbose`, notes go to standard error when no log is open.
void log_set_verbose(bool verbose);

// Whether --verbose was given: notes that only it asks for are written.
bool log_verbose();

// A line in the log, or "doorhost: MESSAGE" on standard error. When the write to the log
// fails, the log is closed and the message goes to standard error after one that says why.
void host_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// As host_message, and with a log open one line on standard error as well: for what the
// sysop must see whether or not a log is read (a socket caller lost, where standard error is
// the board's and not the caller's).
void host_message_and_stderr(const char* format, ...) __attribute__((format(printf, 1, 2)));

// As host_message, when a log is open (or was, until a write to it failed) or verbose is
// set; otherwise nothing.
void host_note(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Closes the log; messages go to standard error again.
void log_close();

// "doorhost: MESSAGE" on standard error, whatever a log: for what ends the run before the
// door is set up (a usage error, a settings file refused), followed by `then`, the program's
// own text, when given.
void message_to_stderr(const char* message, const char* then = nullptr);
