# Installation (cmake --install) and the Debian package (cpack -G DEB in the
# build folder). Included after the subsystem folders that make the programs.
include(GNUInstallDirs)

set(KELMARIS_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})

set(_kelmaris_programs kelmaris pintaval board-sim kelmaris-ports)
install(TARGETS ${_kelmaris_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The two desktop programs appear in the desktop's menu with their icons,
# and in software centres through their AppStream metadata.
foreach(_program kelmaris pintaval)
  install(FILES ${KELMARIS_PACKAGING_DIR}/${_program}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${KELMARIS_PACKAGING_DIR}/icons/${_program}.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${KELMARIS_PACKAGING_DIR}/metainfo/com.vandermolt.${_program}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endforeach()

# Manual pages, compressed as Debian keeps them (gzip -n: no name or time
# stamp inside, so that two builds give the same file).
find_program(KELMARIS_GZIP gzip)
set(_kelmaris_pages)
foreach(_program ${_kelmaris_programs})
  set(_source ${KELMARIS_PACKAGING_DIR}/man/${_program}.1)
  if(KELMARIS_GZIP)
    set(_page ${CMAKE_BINARY_DIR}/man/${_program}.1)
    add_custom_command(OUTPUT ${_page}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${_source} ${_page}
      COMMAND ${KELMARIS_GZIP} -9nf ${_page}
      DEPENDS ${_source}
      COMMENT "Compressing the manual page of ${_program}"
      VERBATIM)
    list(APPEND _kelmaris_pages ${_page}.gz)
  else()
    list(APPEND _kelmaris_pages ${_source})
  endif()
endforeach()
add_custom_target(manpages ALL DEPENDS ${_kelmaris_pages})
install(FILES ${_kelmaris_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The licence in the form Debian reads it, and the package's changelog
# (a native package: changelog.gz, compressed the same reproducible way).
set(_kelmaris_docdir ${CMAKE_INSTALL_DATADIR}/doc/kelmaris)
install(FILES ${KELMARIS_PACKAGING_DIR}/debian/copyright DESTINATION ${_kelmaris_docdir})
# The manual: the README, the contributor's guide and the pages of docs/
# with their pictures, laid out as in the source tree so that their links
# between one another hold (the man pages point here).
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/CONTRIBUTING.md DESTINATION ${_kelmaris_docdir})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${_kelmaris_docdir}/docs
        FILES_MATCHING PATTERN "*.md" PATTERN "*.png")
# A udev rule for a classroom, there to be copied, not in force: which
# adapter a school uses is the administrator's to say.
install(FILES ${KELMARIS_PACKAGING_DIR}/udev/60-kelmaris-robot.rules DESTINATION ${_kelmaris_docdir}/examples)
if(KELMARIS_GZIP)
  set(_changelog ${CMAKE_BINARY_DIR}/doc/changelog)
  add_custom_command(OUTPUT ${_changelog}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${KELMARIS_PACKAGING_DIR}/debian/changelog ${_changelog}
    COMMAND ${KELMARIS_GZIP} -9nf ${_changelog}
    DEPENDS ${KELMARIS_PACKAGING_DIR}/debian/changelog
    COMMENT "Compressing the package's changelog"
    VERBATIM)
  add_custom_target(changelog ALL DEPENDS ${_changelog}.gz)
  install(FILES ${_changelog}.gz DESTINATION ${_kelmaris_docdir})
endif()

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelmaris)
set(CPACK_PACKAGE_VENDOR Vandermolt)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Vandermolt <support@vandermolt.invalid>" CACHE STRING "Maintainer of the Debian package")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "console of a two-wheeled teaching robot, with a joystick demo")
set(CPACK_PACKAGE_DESCRIPTION
"Kelmaris drives a small two-wheeled teaching robot whose stepper motors are
run by a controller board on a serial line: each motor by hand, the chassis
by forward and angular speed from sliders or a joystick, and a window that
draws the path the robot has travelled.

Pintaval demonstrates the joystick component on its own. board-sim
simulates the robot's controller board on a pseudo-terminal, and
kelmaris-ports names a serial device COM1 to COM9 for the console.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The runtime libraries the programs really link, found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The demo's control-panel button starts the desktop's joystick tester.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS jstest-gtk)
# What a purge takes away beyond the package's files (the administrator's
# COM links, the copied udev rule, a file beside an installed program).
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${KELMARIS_PACKAGING_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
