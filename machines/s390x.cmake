# IBM Z, 64-bit and big-endian: Debian's s390x.
set(VANDREL_TRIPLET s390x-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(VANDREL_DEBIAN_ARCH s390x)
set(VANDREL_QEMU qemu-s390x-static)
set(VANDREL_LOADER ld64.so.1)
# The Debian packages that build the machine's programs and run them here.
set(VANDREL_PACKAGES g++-s390x-linux-gnu qemu-user-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
