# Cross-building with one of Debian's cross compilers (g++-TRIPLET), for the machine of the
# toolchain file that includes this one. That file sets VANDREL_TRIPLET (the compilers'
# prefix and the folder /usr/TRIPLET of their C library), CMAKE_SYSTEM_PROCESSOR, the Debian
# architecture of the package (VANDREL_DEBIAN_ARCH) and the emulator that runs the machine's
# programs here (VANDREL_QEMU, empty where this machine runs them itself).
#
# CMake cross-compiles only for a machine whose programs this one cannot run: for one that it
# runs itself, the programs of the build (vridx over the example board, option_docs) run
# while building as they do in a build for this machine.
if(VANDREL_QEMU)
  set(CMAKE_SYSTEM_NAME Linux)
endif()
set(CMAKE_C_COMPILER ${VANDREL_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${VANDREL_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${VANDREL_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(VANDREL_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VANDREL_QEMU} -L /usr/${VANDREL_TRIPLET})
endif()
