// Runs a command and prints its peak resident memory in KiB:  peak_rss COMMAND [ARG...]
//
// Prints two figures on one line. The first is the peak counted page by page: a process's
// resident memory grows only as it touches pages and shrinks only at the calls that give
// memory back (munmap, brk, madvise, mremap) or at its end, so its peak is the largest of
// its resident sets just before each of those calls and as it exits, which are read from
// /proc/PID/smaps_rollup while the command is stopped there. The second is the kernel's
// high-water mark (ru_maxrss): the kernel keeps its resident count per processor and adds
// each processor's part to the total only every 32 pages or so, so that mark lies up to
// 128 KiB off the truth and moves in steps of that size. The command's own output goes to
// /dev/null; only a command that starts no process of its own is measured.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The Rss line of /proc/PID/smaps_rollup in KiB, or -1.
long resident_kib(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/smaps_rollup", static_cast<int>(pid));
  FILE* f = fopen(path, "r");
  if (f == nullptr) return -1;
  char line[256];
  long kib = -1;
  while (fgets(line, sizeof line, f) != nullptr) {
    if (sscanf(line, "Rss: %ld kB", &kib) == 1) break;
  }
  fclose(f);
  return kib;
}

// Whether the system call about to be made by the stopped `pid` may give memory back.
bool gives_memory_back(pid_t pid) {
  struct __ptrace_syscall_info info;
  if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info) <= 0 ||
      info.op != PTRACE_SYSCALL_INFO_ENTRY) {
    return false;
  }
  const auto nr = static_cast<long>(info.entry.nr);
  return nr == SYS_munmap || nr == SYS_brk || nr == SYS_madvise || nr == SYS_mremap;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: peak_rss COMMAND [ARG...]\n");
    return 2;
  }
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    raise(SIGSTOP);  // until the parent has set the tracing up
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  if (pid < 0) return 1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0 || !WIFSTOPPED(status)) return 1;
  const long options = PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL;
  if (ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(options)) != 0) return 1;
  long peak = -1;
  int deliver = 0;
  struct rusage usage;
  for (;;) {
    ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
    deliver = 0;
    if (wait4(pid, &status, 0, &usage) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    if (!WIFSTOPPED(status)) continue;
    const int stop = WSTOPSIG(status);
    long now = -1;
    if (stop == (SIGTRAP | 0x80)) {
      if (gives_memory_back(pid)) now = resident_kib(pid);
    } else if (status >> 8 == (SIGTRAP | PTRACE_EVENT_EXIT << 8)) {
      now = resident_kib(pid);
    } else if (stop != SIGTRAP) {
      deliver = stop;  // the command's own signals reach it as without a tracer
    }
    if (now > peak) peak = now;
  }
  printf("%ld %ld\n", peak, usage.ru_maxrss);
  return WIFEXITED(status) && WEXITSTATUS(status) < 128 ? 0 : 1;
}
