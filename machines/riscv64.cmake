# 64-bit RISC-V: Debian's riscv64.
set(VANDREL_TRIPLET riscv64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(VANDREL_DEBIAN_ARCH riscv64)
set(VANDREL_QEMU qemu-riscv64-static)
set(VANDREL_LOADER ld-linux-riscv64-lp64d.so.1)
# The Debian packages that build the machine's programs and run them here.
set(VANDREL_PACKAGES g++-riscv64-linux-gnu qemu-user-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
