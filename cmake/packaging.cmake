# Release packages, made by `cmake --build --preset windows --target package` and
# `cmake --build --preset linux --target package`:
#   Windows: zorvent-<version>-win64.zip, a Total Commander install archive: the plugin, its
#            compression library, wcxhost.exe, wcxhost.txt (its manual as plain text),
#            README.txt, LICENSE.txt and pluginst.inf, all at the root.
#   Linux:   zorvent_<version>_amd64.deb: /usr/lib/zorvent/{zorvent.wcx,aplib64.so},
#            /usr/bin/wcxhost (which finds the plugin in ../lib/zorvent/), its manual page
#            wcxhost(1), and the README, the changelog and the copyright file in
#            /usr/share/doc/zorvent/; the same as zorvent_<version>_arm64.deb from
#            `cmake --build --preset linux-arm64 --target package`.
# The version is the project's. Every file is installed in the component "zorvent", and the
# packages take that component alone, so no other install rule can add a file to them.

set(ZORVENT_COMPONENT zorvent)
set(ZORVENT_SUMMARY "packer plugin for APL archives (aPLib-format compression)")
set(ZORVENT_CONTACT "the zorvent authors <zorvent@example.invalid>")

if(ZORVENT_WINDOWS)
  set(zorvent_plugin_destination .)
  set(zorvent_program_destination .)
  set(zorvent_doc_destination .)
else()
  set(zorvent_plugin_destination lib/zorvent)
  set(zorvent_program_destination bin)
  set(zorvent_doc_destination share/doc/zorvent)
endif()

# The plugin and its library side by side: the plugin loads the library from its own folder.
# A library needs no execute bit on Linux.
set(zorvent_library_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(TARGETS zorvent
  LIBRARY DESTINATION ${zorvent_plugin_destination} COMPONENT ${ZORVENT_COMPONENT}
          PERMISSIONS ${zorvent_library_permissions})
install(TARGETS aplib64
  RUNTIME DESTINATION ${zorvent_plugin_destination} COMPONENT ${ZORVENT_COMPONENT}
  LIBRARY DESTINATION ${zorvent_plugin_destination} COMPONENT ${ZORVENT_COMPONENT}
          PERMISSIONS ${zorvent_library_permissions}
  # The Windows import library stays out of every package.
  ARCHIVE DESTINATION lib COMPONENT zorvent_import_library EXCLUDE_FROM_ALL)
install(TARGETS wcxhost
  RUNTIME DESTINATION ${zorvent_program_destination} COMPONENT ${ZORVENT_COMPONENT})

# The licence, LICENSE, is the one source of its text in both packages.
set(zorvent_license ${PROJECT_SOURCE_DIR}/LICENSE)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${zorvent_license})

# wcxhost's manual has one source, the page tools/wcxhost/wcxhost.1, with the version filled
# in: gzipped as Debian keeps manual pages, or as plain text for Windows.
set(zorvent_manual_source ${PROJECT_SOURCE_DIR}/tools/wcxhost/wcxhost.1)
configure_file(${zorvent_manual_source} ${CMAKE_BINARY_DIR}/packaging/wcxhost.1 @ONLY)

if(ZORVENT_WINDOWS)
  find_program(ZORVENT_GROFF groff)
  if(ZORVENT_GROFF)
    add_custom_command(
      OUTPUT ${CMAKE_BINARY_DIR}/packaging/wcxhost.txt
      COMMAND ${CMAKE_COMMAND} -DGROFF=${ZORVENT_GROFF} -DINPUT=${CMAKE_BINARY_DIR}/packaging/wcxhost.1
              -DOUTPUT=${CMAKE_BINARY_DIR}/packaging/wcxhost.txt
              -P ${PROJECT_SOURCE_DIR}/cmake/render_manual.cmake
      DEPENDS ${CMAKE_BINARY_DIR}/packaging/wcxhost.1 ${PROJECT_SOURCE_DIR}/cmake/render_manual.cmake
      COMMENT "wcxhost's manual as plain text"
      VERBATIM)
    add_custom_target(zorvent_manual ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/wcxhost.txt)
    install(FILES ${CMAKE_BINARY_DIR}/packaging/wcxhost.txt
      DESTINATION ${zorvent_doc_destination} COMPONENT ${ZORVENT_COMPONENT})
  else()
    # Builds and tests need no groff; only the package does.
    install(CODE "message(FATAL_ERROR \"groff is needed to put wcxhost's manual into the package \"
                                     \"(Debian package groff-base)\")"
      COMPONENT ${ZORVENT_COMPONENT})
  endif()
else()
  # gzip -n: no name or time in the header, so the package is the same from build to build.
  set(zorvent_manual_gz ${CMAKE_BINARY_DIR}/packaging/wcxhost.1.gz)
  set(zorvent_changelog ${CMAKE_BINARY_DIR}/packaging/changelog)
  add_custom_command(
    OUTPUT ${zorvent_manual_gz}
    COMMAND gzip -9nkf ${CMAKE_BINARY_DIR}/packaging/wcxhost.1
    DEPENDS ${CMAKE_BINARY_DIR}/packaging/wcxhost.1
    COMMENT "wcxhost's manual page, gzipped"
    VERBATIM)
  add_custom_command(
    OUTPUT ${zorvent_changelog}.gz
    COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/CHANGELOG.md -DOUTPUT=${zorvent_changelog}
            -DPACKAGE=${PROJECT_NAME} "-DMAINTAINER=${ZORVENT_CONTACT}"
            -P ${PROJECT_SOURCE_DIR}/cmake/debian_changelog.cmake
    COMMAND gzip -9nkf ${zorvent_changelog}
    DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/cmake/debian_changelog.cmake
    COMMENT "the Debian changelog from CHANGELOG.md"
    VERBATIM)
  add_custom_target(zorvent_package_docs ALL DEPENDS ${zorvent_manual_gz} ${zorvent_changelog}.gz)
  install(FILES ${zorvent_manual_gz}
    DESTINATION share/man/man1 COMPONENT ${ZORVENT_COMPONENT})
  install(FILES ${zorvent_changelog}.gz
    DESTINATION ${zorvent_doc_destination} COMPONENT ${ZORVENT_COMPONENT})
endif()

if(ZORVENT_WINDOWS)
  # For Total Commander users: a plain-text README and the licence, with Windows line ends.
  configure_file(${PROJECT_SOURCE_DIR}/packaging/README-windows.txt
                 ${CMAKE_BINARY_DIR}/packaging/README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(${zorvent_license} ${CMAKE_BINARY_DIR}/packaging/LICENSE.txt
                 @ONLY NEWLINE_STYLE CRLF)

  # Opening the archive in Total Commander offers to install the plugin for .apl files.
  set(ZORVENT_PLUGIN_DESCRIPTION "zorvent ${PROJECT_VERSION}: ${ZORVENT_SUMMARY}")
  configure_file(${PROJECT_SOURCE_DIR}/packaging/pluginst.inf.in
                 ${CMAKE_BINARY_DIR}/packaging/pluginst.inf @ONLY NEWLINE_STYLE CRLF)

  install(FILES ${CMAKE_BINARY_DIR}/packaging/README.txt ${CMAKE_BINARY_DIR}/packaging/LICENSE.txt
                ${CMAKE_BINARY_DIR}/packaging/pluginst.inf
    DESTINATION ${zorvent_doc_destination} COMPONENT ${ZORVENT_COMPONENT})
else()
  # The copyright file in Debian's machine-readable format: LICENSE's first line gives the
  # Copyright field, the rest is the licence text, indented, blank lines as " .".
  file(READ ${zorvent_license} license_text)
  string(REGEX MATCH "^Copyright \\(C\\) ([^\n]*)\n" copyright_line "${license_text}")
  set(ZORVENT_COPYRIGHT "${CMAKE_MATCH_1}")
  string(REGEX REPLACE "^Copyright[^\n]*\n\n" "" license_body "${license_text}")
  string(REGEX REPLACE "\n+$" "" license_body "${license_body}")
  string(REPLACE "\n" "\n " license_body "${license_body}")
  string(REPLACE "\n \n" "\n .\n" license_body "${license_body}")
  set(ZORVENT_LICENSE_PARAGRAPH " ${license_body}")
  configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in
                 ${CMAKE_BINARY_DIR}/packaging/copyright @ONLY)

  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${CMAKE_BINARY_DIR}/packaging/copyright
    DESTINATION ${zorvent_doc_destination} COMPONENT ${ZORVENT_COMPONENT})
endif()

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the zorvent authors")
set(CPACK_PACKAGE_CONTACT "${ZORVENT_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${ZORVENT_SUMMARY}")
set(CPACK_PACKAGE_DESCRIPTION [[
A WCX packer plugin that lets a file manager such as Double Commander list,
test, extract and create APL archives: one file per archive, compressed in
independent blocks in the aPLib format and checked with a CRC-32.
Also wcxhost, a command-line host that drives any WCX packer plugin as a file
manager does.]])
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};${ZORVENT_COMPONENT};/")
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")

if(ZORVENT_WINDOWS)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # A plugin for Double Commander, which comes in two builds; Enhances lists packages, with no
  # alternatives.
  set(CPACK_DEBIAN_PACKAGE_ENHANCES "doublecmd-gtk, doublecmd-qt")
  # CPack's own dependency search would also add postinst and postrm scripts that run
  # ldconfig for the libraries under /usr/lib/zorvent, which nothing links against; and with
  # a postrm dpkg keeps the package listed ("rc") after it is removed. The package has
  # neither maintainer scripts nor configuration files.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    # dpkg-shlibdeps knows only this machine's own libraries, so the arm64 package states
    # what its binaries need: the symbol versions they use (glibc 2.34, GCC 11's libstdc++).
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 11)")
  else()
    # The run-time dependencies, as dpkg-shlibdeps finds them in the built binaries, through
    # cmake/deb_depends.cmake when cpack runs (cpack sees only the CPACK_ variables).
    set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/deb_depends.cmake)
    set(CPACK_ZORVENT_DEB_BINARIES ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/zorvent.wcx
                                   ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/aplib64.so
                                   ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/wcxhost)
  endif()
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

include(CPack)
