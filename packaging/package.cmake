# The Debian package: `cpack -G DEB` in the build directory writes vandrel_VERSION_ARCH.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vandrel)
set(CPACK_PACKAGE_VENDOR "the Vandrel developers")
set(CPACK_PACKAGE_CONTACT "Vandrel maintainers <maintainers@users.noreply.c-seed-f15d712a.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "random cookies (short quotes) for bulletin-board callers")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "random cookies (short quotes) for bulletin-board callers
 Vandrel shows a caller a random cookie: a short quote, a joke, a word of
 wisdom. vridx indexes cookie files; the door vandrel.so, run by doorhost,
 draws one cookie through the index and writes it page by page. doorhost runs
 the door on a terminal, at login like fortune, or for a bulletin-board system
 that starts doors on standard input and output with a DOOR.SYS or DOOR32.SYS
 drop file. An example board with cookie files is included.")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# The libraries the programs and the door file link to (ldd: libc, libstdc++, libgcc_s).
# dpkg-shlibdeps, from dpkg-dev, learns them with their versions; without it they are
# stated here with the versions of Debian 12's toolchain.
find_program(VANDREL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VANDREL_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 11)")
endif()
include(CPack)
