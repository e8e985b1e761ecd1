// What a door file does when someone starts it from a shell instead of loading it into a
// host: it names the kit it was built with and ends with status 1.
//
// The door file carries an interpreter (the system's dynamic loader, found when the build
// is configured and passed in as KIT_LOADER_PATH) and this function as its ELF entry point.
// The loader jumps here with the stack as the kernel left it: no return address, no
// call-frame alignment, and no C library started (the program's own start-up, which would
// start it, is never run). So the function never returns, and what it needs of the machine
// stands in the one part below: how it reaches the kernel, and what its stack needs.
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>

#include "kit/door_kit.h"

extern "C" {
__attribute__((section(".interp"), used)) const char kit_interpreter[] = KIT_LOADER_PATH;
}

namespace {

// The machine's part. Where raw system calls are written for the processor, the entry
// needs nothing of the C library. Every other machine takes the portable path, the C
// library's write and _exit: before the loader jumps here it has bound the door file's
// symbols and set up the thread's storage, which is all these two calls need.
#if defined(__x86_64__) || defined(__aarch64__)
long raw_syscall3(long number, long a, long b, long c) {
#if defined(__x86_64__)
  long result;
  asm volatile("syscall"
               : "=a"(result)
               : "a"(number), "D"(a), "S"(b), "d"(c)
               : "rcx", "r11", "memory");
  return result;
#else
  register long x8 asm("x8") = number;
  register long x0 asm("x0") = a;
  register long x1 asm("x1") = b;
  register long x2 asm("x2") = c;
  asm volatile("svc 0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2) : "memory");
  return x0;
#endif
}

void write_out(const char* text, size_t length) {
  raw_syscall3(SYS_write, 1, reinterpret_cast<long>(text), static_cast<long>(length));
}

[[noreturn]] void exit_with(int status) {
  for (;;) raw_syscall3(SYS_exit_group, status, 0, 0);
}
#else
void write_out(const char* text, size_t length) {
  if (write(1, text, length) < 0) return;  // nowhere to say that standard output failed
}

[[noreturn]] void exit_with(int status) { _exit(status); }
#endif

}  // namespace

// On x86 a function expects the stack as a call leaves it, one return address below an
// aligned boundary; the entry realigns its own. Other processors' entries find the stack
// as their calls want it.
#if defined(__x86_64__) || defined(__i386__)
#define KIT_ENTRY_STACK __attribute__((force_align_arg_pointer))
#else
#define KIT_ENTRY_STACK
#endif

extern "C" [[noreturn]] KIT_ENTRY_STACK __attribute__((used)) void kit_shell_entry() {
  static const char kLineFeed[] = "\n";
  write_out(kKitBanner, sizeof kKitBanner - 1);
  write_out(kLineFeed, 1);
  exit_with(1);
}
