# Installing and the Debian package.
#
# Each program installs itself where it is built (install(TARGETS) beside add_executable); the
# manual pages are every docs/*.1 .. docs/*.8, so a page added there is installed (and packaged)
# without a rule of its own.
#
#   cpack -G DEB            in the build directory: varnolik_<version>-<release>_<arch>.deb
#
# The package's dependencies come from dpkg-shlibdeps, read off the binaries themselves. The
# staged tree is given what Debian expects of an installed package before it is packed (see
# debian/finish-staging.cmake): gzipped manual pages, a copyright file, a changelog and
# lintian's overrides, each with its reason.

file(GLOB varnolik_manual_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.[1-8])
foreach(page ${varnolik_manual_pages})
  string(REGEX MATCH "[1-8]$" section "${page}")
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()

# The user unit that keeps a watching reminder running. Its ExecStart names the program where
# this install puts it, so the unit is written when the install runs, from the prefix it was
# given then (cmake --install --prefix P, or the package's /usr), not from the configured one.
set(varnolik_unit ${PROJECT_BINARY_DIR}/dist/varnolik-remind.service)
install(CODE "
  set(VARNOLIK_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/dist/varnolik-remind.service.in\" \"${varnolik_unit}\" @ONLY)
")
install(FILES ${varnolik_unit} DESTINATION lib/systemd/user)

# Bash completion for varnolik-cli, where bash-completion looks for it: in
# share/bash-completion/completions under each of XDG_DATA_DIRS (by default /usr/local/share and
# /usr/share, so the default prefix and the package's), named as the command, loaded when the
# command is first completed.
install(FILES ${PROJECT_SOURCE_DIR}/dist/varnolik-cli.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME varnolik-cli)

set(VARNOLIK_DEB_MAINTAINER "varnolik maintainers <maintainers@users.noreply.c-seed-6d9def0d.example>"
  CACHE STRING "The Maintainer field of the Debian package")
set(VARNOLIK_DEB_RELEASE 1 CACHE STRING "The Debian revision of the package's version")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnolik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "varnolik")
set(CPACK_PACKAGE_CONTACT "${VARNOLIK_DEB_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen desk calendar for the terminal")
# The first line of the control file's Description is the summary; this is the text below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "varnolik shows one month as a boxed grid with the selected date written
out beside it, the selected day's twenty-two half-hour appointments below,
and a note pad of four pages. It prints chosen days and the note pad, and
every command is one key. It keeps its files in the directory it is
started in.
.
varnolik-cli reads and writes the same data directory from the shell.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VARNOLIK_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VARNOLIK_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

# What finish-staging.cmake adds, made at configure time.
set(VARNOLIK_DEB_DOC_DIR ${PROJECT_BINARY_DIR}/debian-doc)
set(VARNOLIK_DEB_VERSION ${PROJECT_VERSION}-${VARNOLIK_DEB_RELEASE})
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${VARNOLIK_DEB_DOC_DIR}/changelog.Debian @ONLY)
# The copyright file in Debian's machine-readable form, its licence the one in LICENSE: the
# copyright line goes in its own field, and the licence's text follows its name, each line
# indented and each blank line a lone dot.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE varnolik_license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" varnolik_license_copyright "${varnolik_license}")
set(VARNOLIK_COPYRIGHT "${CMAKE_MATCH_1}")
string(FIND "${varnolik_license}" "Permission is hereby granted" varnolik_license_start)
if(NOT VARNOLIK_COPYRIGHT OR varnolik_license_start LESS 0)
  message(FATAL_ERROR "LICENSE is not the Expat licence with its copyright line")
endif()
string(SUBSTRING "${varnolik_license}" ${varnolik_license_start} -1 varnolik_license)
string(STRIP "${varnolik_license}" varnolik_license)
string(REPLACE "\n\n" "\n.\n" varnolik_license "${varnolik_license}")
string(REPLACE "\n" "\n " VARNOLIK_LICENSE_TEXT " ${varnolik_license}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${VARNOLIK_DEB_DOC_DIR}/copyright @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/lintian-overrides ${VARNOLIK_DEB_DOC_DIR}/lintian-overrides
  COPYONLY)
set(CPACK_VARNOLIK_DOC_DIR ${VARNOLIK_DEB_DOC_DIR})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/finish-staging.cmake)

include(CPack)
