# Installation and packages: on Windows a ZIP with the program, the README and
# the licence; elsewhere the FHS layout and a Debian package that lintian
# accepts, byte for byte the same from every build of one commit.

set(CPACK_PACKAGE_NAME vehicle-designer)
set(CPACK_PACKAGE_VENDOR "the vehicle-designer authors")
set(CPACK_PACKAGE_CONTACT "vehicle-designer maintainers <maintainers@vehicle-designer.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
find_package(Git QUIET)
configure_file(${CMAKE_CURRENT_LIST_DIR}/source_date.cmake.in
               ${PROJECT_BINARY_DIR}/cpack_source_date.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/cpack_source_date.cmake)

if(WIN32)
  install(TARGETS vehicle-designer RUNTIME DESTINATION .)
  install(FILES README.md LICENSE DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME vehicle-designer-${PROJECT_VERSION}-windows-x86_64)
  include(CPack)
  return()
endif()

include(GNUInstallDirs)
install(TARGETS vehicle-designer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Debian wants the man page and the changelog compressed, with no name or
# time in the gzip header.
find_program(VD_GZIP gzip)
set(VD_MAN_PAGE ${PROJECT_SOURCE_DIR}/docs/vehicle-designer.1)
set(VD_CHANGELOG ${PROJECT_SOURCE_DIR}/packaging/changelog)
if(VD_GZIP)
  set(VD_MAN_PAGE_GZ ${PROJECT_BINARY_DIR}/vehicle-designer.1.gz)
  set(VD_CHANGELOG_GZ ${PROJECT_BINARY_DIR}/changelog.gz)
  add_custom_command(OUTPUT ${VD_MAN_PAGE_GZ}
                     COMMAND ${VD_GZIP} -9nc ${VD_MAN_PAGE} > ${VD_MAN_PAGE_GZ}
                     DEPENDS ${VD_MAN_PAGE} VERBATIM)
  add_custom_command(OUTPUT ${VD_CHANGELOG_GZ}
                     COMMAND ${VD_GZIP} -9nc ${VD_CHANGELOG} > ${VD_CHANGELOG_GZ}
                     DEPENDS ${VD_CHANGELOG} VERBATIM)
  add_custom_target(compressed_docs ALL DEPENDS ${VD_MAN_PAGE_GZ} ${VD_CHANGELOG_GZ})
  install(FILES ${VD_MAN_PAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${VD_CHANGELOG_GZ} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/vehicle-designer)
else()
  install(FILES ${VD_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${VD_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/vehicle-designer)
endif()
install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/vehicle-designer)

set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION
    "Interactive console program with which a player designs one combat\n\
vehicle for a science-fiction tabletop wargame. From numbered text menus\n\
the player sets a size, an amount of armour, a power plant and a mobility\n\
kind; the program checks the design against the construction rules,\n\
computes its points cost, shows a summary and saves the design to the\n\
text file VEHICLE.TXT in the current directory.")
find_program(VD_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VD_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
endif()
include(CPack)
