// Running the built programs from tests: temporary directories, files, and child processes.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

struct RunResult {
  int status;          // exit status, or 128 + signal number
  std::string out;     // standard output
  std::string err;     // standard error
};

// Runs `argv[0]` with `argv` in directory `cwd`, standard input from `input`, extra
// environment entries `env` ("NAME=value") on top of the test's own environment.
RunResult run_program(const std::vector<std::string>& argv, const std::string& cwd = ".",
                      const std::string& input = "", const std::vector<std::string>& env = {});

// Starts `argv` on a new pseudo-terminal of `rows` rows and 80 columns, as its controlling
// terminal and standard streams. Fills *master (the side the test reads and types on),
// *pid and *terminal_name. Returns false when no terminal could be made or no child started.
bool start_on_pty(const std::vector<std::string>& argv, unsigned short rows, int* master,
                  pid_t* pid, std::string* terminal_name);

// A fresh directory under $TMPDIR (or /tmp), removed with its contents on destruction.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
// The names in directory `dir`, sorted, without "." and "..".
std::vector<std::string> list_dir(const std::string& dir);
