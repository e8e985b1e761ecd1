# 64-bit ARM: Debian's arm64, the Raspberry Pi's 64-bit system.
set(VANDREL_TRIPLET aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(VANDREL_DEBIAN_ARCH arm64)
set(VANDREL_QEMU qemu-aarch64-static)
set(VANDREL_LOADER ld-linux-aarch64.so.1)
# The Debian packages that build the machine's programs and run them here.
set(VANDREL_PACKAGES g++-aarch64-linux-gnu qemu-user-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
