# Registers a GoogleTest program with CTest. Natively every case is its own CTest test, named
# after the program first (`ctest -R unit_aplib` runs the codec's); in the Windows build the
# program runs once under wine, since each start of wine costs seconds.
function(zorvent_add_gtest target)
  cmake_parse_arguments(ARG "" "" "PROPERTIES" ${ARGN})
  if(ZORVENT_WINDOWS)
    add_test(NAME ${target} COMMAND ${target})
    if(ARG_PROPERTIES)
      set_tests_properties(${target} PROPERTIES ${ARG_PROPERTIES})
    endif()
  elseif(ARG_PROPERTIES)
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      TEST_PREFIX "${target}." PROPERTIES ${ARG_PROPERTIES})
  else()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      TEST_PREFIX "${target}.")
  endif()
endfunction()
