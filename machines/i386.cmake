# 32-bit PCs: Debian's i386. An x86-64 machine runs its programs itself, with the 32-bit C
# library and C++ runtime of Debian's libc6-i386 and lib32stdc++6.
set(VANDREL_TRIPLET i686-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VANDREL_DEBIAN_ARCH i386)
set(VANDREL_QEMU "")
set(VANDREL_LOADER ld-linux.so.2)
# The Debian packages that build the machine's programs and run them here.
set(VANDREL_PACKAGES g++-i686-linux-gnu libc6-i386 lib32stdc++6)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
