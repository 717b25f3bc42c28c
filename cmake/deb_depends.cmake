# Included by cpack for each package it makes (CPACK_PROJECT_CONFIG_FILE). For the Debian
# package: Depends as dpkg-shlibdeps finds it in the built binaries.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(ZORVENT_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(NOT ZORVENT_DPKG_SHLIBDEPS)
    message(FATAL_ERROR "dpkg-shlibdeps (Debian package dpkg-dev) is needed for the Depends line")
  endif()
  set(zorvent_shlibdeps_dir "${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/shlibdeps")
  file(REMOVE_RECURSE "${zorvent_shlibdeps_dir}")
  # dpkg-shlibdeps reads debian/control of the current folder; an empty one will do.
  file(WRITE "${zorvent_shlibdeps_dir}/debian/control" "")
  execute_process(COMMAND ${ZORVENT_DPKG_SHLIBDEPS} -O ${CPACK_ZORVENT_DEB_BINARIES}
                  WORKING_DIRECTORY "${zorvent_shlibdeps_dir}"
                  RESULT_VARIABLE zorvent_status OUTPUT_VARIABLE zorvent_found
                  ERROR_VARIABLE zorvent_errors)
  if(NOT zorvent_status EQUAL 0 OR NOT zorvent_found MATCHES "shlibs:Depends=([^\n]*)")
    message(FATAL_ERROR "dpkg-shlibdeps found no dependencies (${zorvent_status}): ${zorvent_errors}")
  endif()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
endif()
