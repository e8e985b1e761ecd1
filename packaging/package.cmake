# The Debian package: `cpack -G DEB` in the build directory writes vandrel_VERSION_ARCH.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vandrel)
set(CPACK_PACKAGE_VENDOR "the Vandrel developers")
set(CPACK_PACKAGE_CONTACT "${VANDREL_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "random cookies (short quotes) for bulletin-board callers")
# CPack puts the summary first and indents each line of this text below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Vandrel shows a caller a random cookie: a short quote, a joke, a word of
wisdom. vridx indexes cookie files; the door vandrel.so, run by doorhost,
draws one cookie through the index and writes it page by page, in code page
437, UTF-8 or ASCII as the caller's terminal wants. doorhost runs the door on a
terminal, at login like fortune, or for a bulletin-board system that starts
doors on a pseudo-terminal or hands over the caller's socket, with a DOOR.SYS,
DOOR32.SYS or BBSDEV.DRP drop file. An example board with cookie files is
included.")
# A door for bulletin boards: a network service's part, not a game of /usr/games.
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# The programs and the door file need the C library alone (objdump -p: NEEDED libc.so.6;
# the toolchain links with --as-needed and the product code uses no C++ runtime), at most
# its symbol version GLIBC_2.34. dpkg-shlibdeps, from dpkg-dev, learns that from the files;
# without it the same is stated here.
# Built for another machine (machines/), the package is of the machine's Debian architecture,
# and dpkg-shlibdeps, which knows this machine's libraries alone, is not asked.
find_program(VANDREL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VANDREL_DEBIAN_ARCH)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${VANDREL_DEBIAN_ARCH})
endif()
if(VANDREL_DPKG_SHLIBDEPS AND NOT VANDREL_DEBIAN_ARCH)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34)")
endif()
# doorhost's settings file is the sysop's: an upgrade keeps its changes (host/board/install_settings.cmake
# puts it in /etc/vandrel for the package's prefix, /usr).
file(WRITE ${PROJECT_BINARY_DIR}/packaging/conffiles "/etc/vandrel/doorhost.conf\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/packaging/conffiles)
include(CPack)
