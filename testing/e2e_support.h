// Running the built programs from tests: temporary directories, files, and child processes.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <termios.h>
#include <vector>

struct RunResult {
  int status;          // exit status, or 128 + signal number
  std::string out;     // standard output
  std::string err;     // standard error
};

// How many times longer than the machine itself needs a test allows the programs it runs:
// the whole number that VANDREL_TEST_TIME_FACTOR gives (CI sets it for a machine it runs
// under an emulator), 1 without it. Only allowances scale: the waits that keep a broken
// program from hanging a test, and the margin a test grants over a time that the program
// keeps by its own clock, never that time itself. A value that is no whole number from 1 on
// ends the test program with a message.
int time_factor();

// `ms` times time_factor().
int scaled_ms(int ms);

// Runs `argv[0]` with `argv` in directory `cwd`, standard input from `input`, extra
// environment entries `env` ("NAME=value") on top of the test's own environment.
RunResult run_program(const std::vector<std::string>& argv, const std::string& cwd = ".",
                      const std::string& input = "", const std::vector<std::string>& env = {});

// The exit status of a child from its wait status: 128 + the signal number for a signal.
int status_of(int wait_status);

// Starts `argv` as a child process of the test, its descriptors set up by `setup` (run in the
// child) before the exec.
pid_t start_child(const std::vector<std::string>& argv, const std::function<void()>& setup);

// Replaces the calling child by `argv`, or ends it with status 127. A program built for the
// tests' own machine (a built program, a door file) starts through the emulator when the
// tests are built for another machine than the one they run on; any other, as it is.
[[noreturn]] void exec_program(const std::vector<std::string>& argv);

// The words that start `path` as exec_program would: the emulator's before a program of the
// tests' own machine when they run on another one, then `path`.
std::vector<std::string> program_words(const std::string& path);

// program_words, each in single quotes, for a command line of `sh -c`.
std::string shell_command(const std::string& path);

// Starts `argv` as a board starts a door on the caller's socket: the child has one end of a
// new socket pair as descriptor 3 and its standard streams on /dev/null. Returns the child,
// or -1 when no socket pair can be made; *client is the test's end, the caller's side.
pid_t start_on_socket(const std::vector<std::string>& argv, int* client);

// Waits for the child's end, killing it after ten seconds (scaled_ms) so that a broken
// program cannot hang the test, and returns its exit status.
int finish_child(pid_t pid);

// Waits for the child's end however long it takes (a slow sanitizer build must not be
// killed), and returns its exit status.
int wait_child(pid_t pid);

// Reads from `fd` into *seen until it holds `text` (true), or the other side ends or ten
// seconds (scaled_ms) pass with nothing to read (false). The time only keeps a broken
// program from hanging the test.
bool read_until(int fd, const std::string& text, std::string* seen);

// Reads from `fd` into *seen until the other side ends, or `idle_ms` (scaled_ms) pass with
// nothing to read.
void read_to_end(int fd, std::string* seen, int idle_ms = 10000);

// How many times `what` stands in `text`, overlaps counted.
int count_of(const std::string& text, const std::string& what);

// A program on a pseudo-terminal of its own: the side the test reads and types on, the
// terminal side, which the test keeps open to read its settings, and the screen.
struct PtyRun {
  pid_t pid = -1;
  int master = -1;
  int terminal = -1;
  termios before = {};  // the terminal's settings before the program started
  std::string screen;  // everything the program wrote so far
  int status = -1;     // its wait status, once it has ended
};

// Starts `argv` on a new pseudo-terminal of `rows` rows and 80 columns, as its controlling
// terminal and standard streams, and opens the terminal side for the test. False when no
// terminal could be made or no child started.
bool pty_start(PtyRun* run, const std::vector<std::string>& argv, unsigned short rows);

// Reads what the program writes until the screen holds `text` `times` times (true), or the
// program ended or ten seconds (scaled_ms) passed with nothing to read (false). The time
// only keeps a broken program from hanging the test.
bool pty_wait_for(PtyRun* run, const std::string& text, int times = 1);

// Types `keys` (a failed test when they cannot all be written).
void pty_type(PtyRun* run, const std::string& keys);

// Waits for the program's end (killing it after ten seconds, scaled_ms), reads the rest of
// the screen, and returns its exit status. The terminal stays open.
int pty_finish(PtyRun* run);

// Kills the program if it has not ended, closes both sides, and leaves *run as new.
void pty_close(PtyRun* run);

// The terminal turns line feeds into CR LF: `text` as the program wrote its lines.
std::string without_cr(const std::string& text);

// A fresh directory under $TMPDIR (or /tmp), removed with its contents on destruction.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

void write_file(const std::string& path, const std::string& bytes);
// Makes `file` in `directory` one the programs cannot write (`on`), or writable again:
// immutable for root, who writes any other file; without its write permission, and its
// directory's, for anyone else. False when the file system makes no file immutable.
bool make_unwritable(const std::string& file, const std::string& directory, bool on);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
// The names in directory `dir`, sorted, without "." and "..".
std::vector<std::string> list_dir(const std::string& dir);
