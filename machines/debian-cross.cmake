# Cross-building with one of Debian's cross compilers (g++-TRIPLET), for the machine of the
# toolchain file that includes this one. That file sets VANDREL_TRIPLET (the compilers'
# prefix and the folder /usr/TRIPLET of their C library), CMAKE_SYSTEM_PROCESSOR, the Debian
# architecture of the package (VANDREL_DEBIAN_ARCH), the emulator that runs the machine's
# programs here (VANDREL_QEMU, empty where this machine runs them itself) and the machine's
# dynamic loader (VANDREL_LOADER).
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

# The programs name the machine's loader as their own machine has it, /lib/LOADER, which
# this machine lacks: the emulator finds it, and every other absolute path the programs
# name, below /usr/TRIPLET first (-L). That serves the build's own runs of its programs,
# but a program that walks a path from / meets the C library's folder there. So a build
# whose programs run here (VANDREL_RUN_HERE, as machines/run builds the tests) names the
# loader and the libraries of /usr/TRIPLET in its programs instead, and the emulator
# leaves their paths alone; a build for the machine itself, a package's, keeps its loader.
option(VANDREL_RUN_HERE "Programs that name this machine's copy of the machine's C library" OFF)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VANDREL_RUN_HERE)
if(VANDREL_QEMU AND VANDREL_RUN_HERE)
  set(libraries /usr/${VANDREL_TRIPLET}/lib)
  string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT
         " -Wl,--dynamic-linker=${libraries}/${VANDREL_LOADER} -Wl,-rpath,${libraries}")
  string(APPEND CMAKE_SHARED_LINKER_FLAGS_INIT " -Wl,-rpath,${libraries}")
  string(APPEND CMAKE_MODULE_LINKER_FLAGS_INIT " -Wl,-rpath,${libraries}")
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VANDREL_QEMU})
elseif(VANDREL_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VANDREL_QEMU} -L /usr/${VANDREL_TRIPLET})
endif()
