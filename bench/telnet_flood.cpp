// How fast doorhost takes a flood of input at a prompt: a client on a socket pair that
// waits for the "More" prompt, sends MiB mebibytes of one kind of input, then the stop key,
// and times from the flood's first byte to the host's end.
//
//   telnet_flood KIND MIB -- DOORHOST --socket 3 --timeout 3600 --lines 2 ... DOOR
//
// KIND: keys (the key 'x', no answer), nop (IAC NOP) or sub (one sub-negotiation that runs
// on for the whole flood). The host's descriptor 3 is its end of the pair, its standard
// streams /dev/null; give it a prompt timeout longer than the flood.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double now_seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Reads what the host sent, without waiting when `wait_ms` is 0; false once it ended.
bool drain(int fd, std::string* seen, int wait_ms) {
  pollfd p = {fd, POLLIN, 0};
  if (poll(&p, 1, wait_ms) <= 0) return true;
  char buf[4096];
  const ssize_t n = read(fd, buf, sizeof buf);
  if (n <= 0) return false;
  seen->append(buf, static_cast<size_t>(n));
  return true;
}

bool send_all(int fd, const char* data, size_t length, std::string* seen) {
  while (length > 0) {
    pollfd p[1] = {{fd, POLLOUT | POLLIN, 0}};
    if (poll(p, 1, 10000) <= 0) return false;
    if ((p[0].revents & POLLIN) != 0 && !drain(fd, seen, 0)) return false;
    if ((p[0].revents & POLLOUT) == 0) continue;
    const ssize_t n = write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || strcmp(argv[3], "--") != 0) {
    fprintf(stderr, "usage: telnet_flood keys|nop|sub MIB -- DOORHOST ARG...\n");
    return 2;
  }
  const std::string kind = argv[1];
  const long mib = strtol(argv[2], nullptr, 10);
  std::string unit;
  if (kind == "keys") {
    unit = "x";
  } else if (kind == "nop") {
    unit = "\xFF\xF1";
  } else if (kind == "sub") {
    unit = "s";
  } else {
    fprintf(stderr, "telnet_flood: no kind %s\n", kind.c_str());
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 1;
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    dup2(pair[1], 3);
    for (int fd = 4; fd < 1024; ++fd) close(fd);
    execv(argv[4], argv + 4);
    _exit(127);
  }
  close(pair[1]);
  const int client = pair[0];
  std::string seen;
  // The window size is not reported: the host goes on at once.
  send_all(client, "\xFF\xFC\x1F", 3, &seen);
  while (seen.find("More") == std::string::npos) {
    if (!drain(client, &seen, 10000)) {
      fprintf(stderr, "telnet_flood: the host ended before its prompt\n");
      return 1;
    }
  }
  std::string block;
  while (block.size() < 65536) block += unit;
  const size_t total = static_cast<size_t>(mib) * 1024 * 1024;
  const double start = now_seconds();
  if (kind == "sub") send_all(client, "\xFF\xFA\x18", 3, &seen);
  for (size_t sent = 0; sent < total; sent += block.size()) {
    if (!send_all(client, block.data(), block.size(), &seen)) {
      fprintf(stderr, "telnet_flood: the host stopped reading\n");
      return 1;
    }
  }
  if (kind == "sub") send_all(client, "\xFF\xF0", 2, &seen);
  send_all(client, "n", 1, &seen);
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = now_seconds() - start;
  printf("%s flood: %ld MiB in %.3f s: %.2f MiB/s (host status %d)\n", kind.c_str(), mib,
         seconds, static_cast<double>(mib) / seconds,
         WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  return 0;
}
