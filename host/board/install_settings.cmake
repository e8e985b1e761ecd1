# Installs the settings file where doorhost looks for it (host/board/config.h): etc/vandrel below
# the prefix, or /etc/vandrel for a prefix of /usr (the Debian package). It names the
# installed example board as the base directory, and as the state directory of the callers'
# decks var/lib/vandrel below the prefix, or /var/lib/vandrel for /usr, which it makes
# (empty, root's, for the board's user to own). Run by `cmake --install` with
# VANDREL_SETTINGS_TEMPLATE, VANDREL_DATADIR and VANDREL_SETTINGS_STAGE set.
#
# A settings file already in place that differs is the sysop's: it is kept, and the new
# one is installed beside it as doorhost.conf.new.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(settings_dir /etc/vandrel)
  set(VANDREL_STATE_DIR /var/lib/vandrel)
else()
  set(settings_dir "${CMAKE_INSTALL_PREFIX}/etc/vandrel")
  set(VANDREL_STATE_DIR "${CMAKE_INSTALL_PREFIX}/var/lib/vandrel")
endif()
file(MAKE_DIRECTORY "$ENV{DESTDIR}${VANDREL_STATE_DIR}")
if(IS_ABSOLUTE "${VANDREL_DATADIR}")
  set(VANDREL_EXAMPLE_BOARD "${VANDREL_DATADIR}/vandrel/examples/bbs")
else()
  set(VANDREL_EXAMPLE_BOARD "${CMAKE_INSTALL_PREFIX}/${VANDREL_DATADIR}/vandrel/examples/bbs")
endif()
set(new_file "${VANDREL_SETTINGS_STAGE}/doorhost.conf")
configure_file("${VANDREL_SETTINGS_TEMPLATE}" "${new_file}" @ONLY)

set(in_place "$ENV{DESTDIR}${settings_dir}/doorhost.conf")
if(EXISTS "${in_place}")
  file(SHA256 "${in_place}" old_sum)
  file(SHA256 "${new_file}" new_sum)
  if(NOT old_sum STREQUAL new_sum)
    file(INSTALL DESTINATION "${settings_dir}" TYPE FILE FILES "${new_file}"
         RENAME doorhost.conf.new)
    message(STATUS "Kept: ${in_place}, which was changed; the new one is doorhost.conf.new")
    return()
  endif()
endif()
file(INSTALL DESTINATION "${settings_dir}" TYPE FILE FILES "${new_file}")
