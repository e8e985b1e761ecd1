# Installs the service that indexes a board's cookie folder, at install time when the prefix
# is known (the Debian package installs below /usr, whatever the build was configured with):
# its command is the helper installed in the prefix's libexec/vandrel. The units go to
# lib/systemd/system below the prefix, where systemd looks for /usr and /usr/local. Run by
# `cmake --install` with VANDREL_UNITS_SOURCE, VANDREL_LIBEXECDIR and VANDREL_UNITS_STAGE set.
if(IS_ABSOLUTE "${VANDREL_LIBEXECDIR}")
  set(VANDREL_INDEX_FOLDER "${VANDREL_LIBEXECDIR}/vandrel/index-cookie-folder")
else()
  set(VANDREL_INDEX_FOLDER "${CMAKE_INSTALL_PREFIX}/${VANDREL_LIBEXECDIR}/vandrel/index-cookie-folder")
endif()
set(service "${VANDREL_UNITS_STAGE}/vandrel-index@.service")
configure_file("${VANDREL_UNITS_SOURCE}/vandrel-index@.service.in" "${service}" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/system" TYPE FILE
     FILES "${service}" "${VANDREL_UNITS_SOURCE}/vandrel-index@.path")
