# Run by cpack once the install is staged and before the package is packed: the staged /usr is
# given what Debian expects of an installed package. Manual pages are gzipped at the highest
# level without a name or time stamp in them (so the package is the same at every build), and
# /usr/share/doc/varnolik holds the copyright file and the gzipped Debian changelog, and
# /usr/share/lintian/overrides what lintian is told to let pass.
set(usr "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT IS_DIRECTORY "${usr}")
  message(FATAL_ERROR "the staged install is not at ${usr}")
endif()

# cpack has stripped the programs of their symbols; like Debian's own packaging, the compiler's
# .comment and .note sections go too.
find_program(STRIP strip REQUIRED)
file(GLOB programs "${usr}/bin/*")
foreach(program ${programs})
  execute_process(COMMAND ${STRIP} --remove-section=.comment --remove-section=.note "${program}"
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()

find_program(GZIP gzip REQUIRED)
file(GLOB_RECURSE pages "${usr}/share/man/*.[1-8]")
foreach(page ${pages})
  execute_process(COMMAND ${GZIP} -9nf "${page}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()

set(doc "${usr}/share/doc/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${doc}")
file(COPY "${CPACK_VARNOLIK_DOC_DIR}/copyright" DESTINATION "${doc}"
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(COPY "${CPACK_VARNOLIK_DOC_DIR}/changelog.Debian" DESTINATION "${doc}"
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
execute_process(COMMAND ${GZIP} -9nf "${doc}/changelog.Debian" COMMAND_ERROR_IS_FATAL ANY)

set(overrides "${usr}/share/lintian/overrides")
file(MAKE_DIRECTORY "${overrides}")
configure_file("${CPACK_VARNOLIK_DOC_DIR}/lintian-overrides" "${overrides}/${CPACK_PACKAGE_NAME}" COPYONLY)
file(CHMOD "${overrides}/${CPACK_PACKAGE_NAME}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
