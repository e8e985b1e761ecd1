// What a door file does when someone starts it from a shell instead of loading it into a
// host: it names the kit it was built with and ends with status 1.
//
// The door file carries an interpreter (the system's dynamic loader, found when the build
// is configured and passed in as KIT_LOADER_PATH) and this function as its ELF entry point.
// The loader jumps here with the stack as the kernel left it: no return address, no
// call-frame alignment and no C library set up. So the function realigns its own stack,
// never returns, and talks to the kernel by raw system calls only.
#include <sys/syscall.h>

#include "kit/door_kit.h"

extern "C" {
__attribute__((section(".interp"), used)) const char kit_interpreter[] = KIT_LOADER_PATH;
}

namespace {

long raw_syscall3(long number, long a, long b, long c) {
#if defined(__x86_64__)
  long result;
  asm volatile("syscall"
               : "=a"(result)
               : "a"(number), "D"(a), "S"(b), "d"(c)
               : "rcx", "r11", "memory");
  return result;
#elif defined(__aarch64__)
  register long x8 asm("x8") = number;
  register long x0 asm("x0") = a;
  register long x1 asm("x1") = b;
  register long x2 asm("x2") = c;
  asm volatile("svc 0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2) : "memory");
  return x0;
#else
#error "raw system calls are written for x86-64 and AArch64 only"
#endif
}

}  // namespace

extern "C" [[noreturn]] __attribute__((force_align_arg_pointer, used)) void kit_shell_entry() {
  static const char kLineFeed[] = "\n";
  raw_syscall3(SYS_write, 1, reinterpret_cast<long>(kKitBanner),
               static_cast<long>(sizeof kKitBanner - 1));
  raw_syscall3(SYS_write, 1, reinterpret_cast<long>(kLineFeed), 1);
  for (;;) raw_syscall3(SYS_exit_group, 1, 0, 0);
}
