#include "testing/e2e_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <linux/fs.h>
#include <poll.h>
#include <pthread.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The loop of the reads below: reads from `fd` into *seen until done(*seen), or the other
// side ends, or `idle_ms` pass with nothing to read, or, when `child` is a process, it has
// ended (its wait status in *status) and nothing is left to read. Returns done(*seen).
bool read_while(int fd, std::string* seen, const std::function<bool(const std::string&)>& done,
                int idle_ms, pid_t child, int* status) {
  for (int waited_ms = 0; !done(*seen) && waited_ms < idle_ms;) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) {
      waited_ms += 50;
      if (child > 0) {
        int s = 0;
        if (*status < 0 && waitpid(child, &s, WNOHANG) == child) *status = s;
        if (*status >= 0 && poll(&p, 1, 0) <= 0) break;
      }
      continue;
    }
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    seen->append(buf, static_cast<size_t>(n));
  }
  return done(*seen);
}

// write(2), with a reader that has gone (a program that ends before it reads all its input)
// an EPIPE rather than the SIGPIPE that would end the test.
ssize_t write_unsignalled(int fd, const void* data, size_t size) {
  sigset_t pipe_signal, before;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
  const ssize_t written = write(fd, data, size);
  if (written < 0 && errno == EPIPE) {
    const timespec now = {0, 0};
    sigtimedwait(&pipe_signal, nullptr, &now);  // the one this write raised
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return written;
}

// The command that runs a program of the tests' machine here: empty where the machine runs
// it itself, the emulator's words (with its options) for tests built for another machine.
#if defined(VANDREL_EMULATOR)
constexpr char kEmulator[] = VANDREL_EMULATOR;
#else
constexpr char kEmulator[] = "";
#endif

// Whether the ELF file `path` is a program (or a shared object) of the machine that the
// tests are built for: the same word size and byte order (the first six bytes of the head)
// and the same processor (bytes 18 and 19), as this test program's own head gives them.
bool of_the_tests_machine(const std::string& path) {
  constexpr size_t kHead = 20;
  const auto read_head = [](const char* file, unsigned char head[kHead]) {
    const int fd = open(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool whole = read(fd, head, kHead) == static_cast<ssize_t>(kHead);
    close(fd);
    return whole && memcmp(head, "\x7F" "ELF", 4) == 0;
  };
  unsigned char mine[kHead], theirs[kHead];
  return read_head("/proc/self/exe", mine) && read_head(path.c_str(), theirs) &&
         memcmp(mine, theirs, 6) == 0 && memcmp(mine + 18, theirs + 18, 2) == 0;
}

// The emulator's words, none where the machine runs its programs itself.
std::vector<std::string> emulator_words() {
  std::vector<std::string> words;
  std::istringstream in(kEmulator);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

}  // namespace

int time_factor() {
  static const int factor = [] {
    const char* text = getenv("VANDREL_TEST_TIME_FACTOR");
    if (text == nullptr || *text == '\0') return 1;
    char* end = nullptr;
    errno = 0;
    const long value = strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < 1 || value > 1000) {
      fprintf(stderr, "VANDREL_TEST_TIME_FACTOR=%s: want a whole number from 1 to 1000\n", text);
      exit(2);
    }
    return static_cast<int>(value);
  }();
  return factor;
}

int scaled_ms(int ms) { return ms * time_factor(); }

RunResult run_program(const std::vector<std::string>& argv, const std::string& cwd,
                      const std::string& input, const std::vector<std::string>& env) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) abort();
  const pid_t pid = start_child(argv, [&] {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
      close(fd);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
  });
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  RunResult r{0, "", ""};
  size_t written = 0;
  if (input.empty()) {
    close(in_pipe[1]);
    in_pipe[1] = -1;
  } else {
    fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);
  }
  int open_fds = 2;
  bool out_open = true, err_open = true;
  while (open_fds > 0) {
    pollfd fds[3];
    int n = 0;
    if (out_open) fds[n++] = {out_pipe[0], POLLIN, 0};
    if (err_open) fds[n++] = {err_pipe[0], POLLIN, 0};
    if (in_pipe[1] >= 0) fds[n++] = {in_pipe[1], POLLOUT, 0};
    if (poll(fds, static_cast<nfds_t>(n), -1) < 0 && errno != EINTR) abort();
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == in_pipe[1]) {
        ssize_t w = write_unsignalled(in_pipe[1], input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        if (w < 0 || written == input.size()) {
          close(in_pipe[1]);
          in_pipe[1] = -1;
        }
        continue;
      }
      char buf[65536];
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      bool is_out = fds[i].fd == out_pipe[0];
      if (got <= 0) {
        close(fds[i].fd);
        (is_out ? out_open : err_open) = false;
        --open_fds;
      } else {
        (is_out ? r.out : r.err).append(buf, static_cast<size_t>(got));
      }
    }
  }
  if (in_pipe[1] >= 0) close(in_pipe[1]);
  r.status = wait_child(pid);
  return r;
}

int status_of(int wait_status) {
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

std::vector<std::string> program_words(const std::string& path) {
  std::vector<std::string> words;
  if (of_the_tests_machine(path)) words = emulator_words();
  words.push_back(path);
  return words;
}

std::string shell_command(const std::string& path) {
  std::string command;
  for (const std::string& word : program_words(path)) {
    command += (command.empty() ? "'" : " '") + word + "'";
  }
  return command;
}

void exec_program(const std::vector<std::string>& argv) {
  std::vector<std::string> words = program_words(argv[0]);
  words.insert(words.end(), argv.begin() + 1, argv.end());
  std::vector<char*> args;
  for (const std::string& a : words) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

pid_t start_child(const std::vector<std::string>& argv, const std::function<void()>& setup) {
  const pid_t pid = fork();
  if (pid == 0) {
    setup();
    exec_program(argv);
  }
  return pid;
}

pid_t start_on_socket(const std::vector<std::string>& argv, int* client) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return -1;
  const int host_end = pair[1];
  const pid_t pid = start_child(argv, [&] {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    dup2(host_end, 3);
    for (int fd = 4; fd < 1024; ++fd) close(fd);
  });
  close(host_end);
  *client = pair[0];
  return pid;
}

int finish_child(pid_t pid) {
  int status = 0;
  const int limit_ms = scaled_ms(10000);
  for (int waited_ms = 0; waitpid(pid, &status, WNOHANG) != pid; waited_ms += 10) {
    if (waited_ms == limit_ms) kill(pid, SIGKILL);
    usleep(10000);
  }
  return status_of(status);
}

int wait_child(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return status_of(status);
}

bool read_until(int fd, const std::string& text, std::string* seen) {
  return read_while(
      fd, seen, [&](const std::string& s) { return s.find(text) != std::string::npos; },
      scaled_ms(10000), -1, nullptr);
}

void read_to_end(int fd, std::string* seen, int idle_ms) {
  read_while(fd, seen, [](const std::string&) { return false; }, scaled_ms(idle_ms), -1, nullptr);
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

bool pty_start(PtyRun* run, const std::vector<std::string>& argv, unsigned short rows) {
  run->master = posix_openpt(O_RDWR | O_NOCTTY);
  if (run->master < 0 || grantpt(run->master) != 0 || unlockpt(run->master) != 0) return false;
  const std::string terminal_name = ptsname(run->master);
  winsize size = {};
  size.ws_row = rows;
  size.ws_col = 80;
  ioctl(run->master, TIOCSWINSZ, &size);
  // The settings are read before the program starts, which may change them at once.
  run->terminal = open(terminal_name.c_str(), O_RDWR | O_NOCTTY);
  if (run->terminal < 0 || tcgetattr(run->terminal, &run->before) != 0) return false;
  run->pid = start_child(argv, [&] {
    setsid();
    const int tty = open(terminal_name.c_str(), O_RDWR);  // the session's controlling terminal
    if (tty < 0) _exit(126);
    dup2(tty, 0);
    dup2(tty, 1);
    dup2(tty, 2);
  });
  return run->pid > 0;
}

bool pty_wait_for(PtyRun* run, const std::string& text, int times) {
  return read_while(
      run->master, &run->screen,
      [&](const std::string& screen) { return count_of(screen, text) >= times; },
      scaled_ms(10000), run->pid, &run->status);
}

void pty_type(PtyRun* run, const std::string& keys) {
  ASSERT_EQ(write(run->master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

int pty_finish(PtyRun* run) {
  for (int waited_ms = 0; run->status < 0; waited_ms += 50) {
    int status = 0;
    if (waitpid(run->pid, &status, WNOHANG) == run->pid) {
      run->status = status;
      break;
    }
    if (waited_ms >= scaled_ms(10000)) kill(run->pid, SIGKILL);
    pollfd p = {run->master, POLLIN, 0};
    if (poll(&p, 1, 50) > 0) {
      char buf[4096];
      const ssize_t n = read(run->master, buf, sizeof buf);
      if (n > 0) run->screen.append(buf, static_cast<size_t>(n));
    }
  }
  for (;;) {
    pollfd p = {run->master, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) break;
    char buf[4096];
    const ssize_t n = read(run->master, buf, sizeof buf);
    if (n <= 0) break;
    run->screen.append(buf, static_cast<size_t>(n));
  }
  return status_of(run->status);
}

void pty_close(PtyRun* run) {
  if (run->pid > 0 && run->status < 0) {
    kill(run->pid, SIGKILL);
    waitpid(run->pid, nullptr, 0);
  }
  if (run->master >= 0) close(run->master);
  if (run->terminal >= 0) close(run->terminal);
  *run = PtyRun();
}

std::string without_cr(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != '\r') out += c;
  }
  return out;
}

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/vandrel-test-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) abort();
  path = buf.data();
}

TempDir::~TempDir() {
  nftw(
      path.c_str(),
      [](const char* p, const struct stat*, int, struct FTW*) {
        chmod(p, 0700);
        return remove(p);
      },
      16, FTW_DEPTH | FTW_PHYS);
}

bool make_unwritable(const std::string& file, const std::string& directory, bool on) {
  if (geteuid() != 0) {
    chmod(file.c_str(), on ? 0400 : 0600);
    chmod(directory.c_str(), on ? 0500 : 0700);
    return true;
  }
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  close(fd);
  return done;
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool file_exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> list_dir(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}
