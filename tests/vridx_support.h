// What the end-to-end tests of vridx share: the worked example and its index, what vridx
// writes, and a run of it.
#pragma once

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "testing/cookie_index.h"
#include "testing/e2e_support.h"

using Names = std::vector<std::string>;

// The worked example: a cookie file of two cookies, and the index vridx makes for it.
inline const std::string kJokes = "**\r\nRain today.\r\nSun tomorrow.\r\n**\r\nKeep calm.\r\n";
inline const std::string kJokesIndex = index_of({4, 36});

// What vridx writes first on every run.
inline const std::string kBanner =
    "\nVRidx Vandrel indexer program v.01\xE1\nCopyright (c) 2026 the Vandrel developers\n";

// What vridx writes for the cookie file `name` of `count` cookies.
inline std::string summary(const std::string& name, int count) {
  return "\nProcessing " + name + " \n " + std::to_string(count) + " Cookies were indexed";
}

// Runs vridx with `args` in directory `cwd` under the locale `locale`.
inline RunResult vridx(const Names& args, const std::string& cwd,
                       const std::string& locale = "C") {
  Names argv = {VRIDX_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, cwd, "", {"LC_ALL=" + locale});
}

// True when strace, which stops vridx at its system calls, can be run.
inline bool have_strace() { return system("command -v strace >/dev/null 2>&1") == 0; }

// Runs vridx with `args` in `cwd` under strace, which stops it (SIGSTOP) after each call of
// `calls` that names one of `paths` (the call done); at each stop `at_stop` is given the
// call's line and vridx then goes on. The trace and vridx's standard output go to the files
// `trace` and `out`. Returns vridx's exit status, or -1 when it did not end within ten seconds
// (scaled_ms) of its last stop.
inline int run_vridx_stepped(const std::string& calls, const std::vector<std::string>& paths,
                             const Names& args, const std::string& cwd,
                             const std::string& trace, const std::string& out,
                             const std::function<void(const std::string&)>& at_stop) {
  Names argv = {"/bin/sh", "-c", "exec strace \"$@\"", "strace", "-o", trace,
                "-e", "trace=" + calls, "-e", "inject=" + calls + ":signal=STOP:when=1+"};
  for (const std::string& path : paths) {
    argv.push_back("-P");
    argv.push_back(path);
  }
  const Names vridx_words = program_words(VRIDX_PATH);
  argv.insert(argv.end(), vridx_words.begin(), vridx_words.end());
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = start_child(argv, [&] {
    setpgid(0, 0);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);  // no leak check under ptrace
    setenv("LC_ALL", "C", 1);
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
  });
  const std::string stop = "--- SIGSTOP ";
  size_t handled = 0;  // where in the trace the stops handled end
  for (int idle_ms = 0; idle_ms < scaled_ms(10000); ++idle_ms) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return status_of(status);
    const std::string text = file_exists(trace) ? read_file(trace) : "";
    const size_t signal = text.find(stop, handled);
    const size_t stopped = text.find("--- stopped by SIGSTOP ---\n", handled);
    if (signal == std::string::npos || stopped == std::string::npos) {
      usleep(1000);
      continue;
    }
    const size_t line = signal < 2 ? std::string::npos : text.rfind('\n', signal - 2);
    const size_t begin = line == std::string::npos ? 0 : line + 1;
    at_stop(text.substr(begin, signal - begin));
    handled = stopped + 1;
    kill(-pid, SIGCONT);
    idle_ms = 0;
  }
  kill(-pid, SIGKILL);
  finish_child(pid);
  return -1;
}
