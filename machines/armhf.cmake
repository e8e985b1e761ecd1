# 32-bit ARM with hardware floating point: Debian's armhf, the Raspberry Pi's 32-bit system.
set(VANDREL_TRIPLET arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(VANDREL_DEBIAN_ARCH armhf)
set(VANDREL_QEMU qemu-arm-static)
set(VANDREL_LOADER ld-linux-armhf.so.3)
# The Debian packages that build the machine's programs and run them here.
set(VANDREL_PACKAGES g++-arm-linux-gnueabihf qemu-user-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
