# How CTest runs the engine's GoogleTest programs: each program runs whole, or split into a few shards, never one
# process a test. Starting a sanitizer build costs more than most tests take, and the shards keep two cores busy
# while a long program runs. GoogleTest's output names every failing test, and ctest --output-on-failure shows it;
# a program that crashes shows the test it was running last ("[ RUN      ]").

# Shards a program gets unless its call says otherwise.
set(BORVIK_TEST_SHARDS 2 CACHE STRING "GoogleTest shards a test program is split into under CTest")

# borvik_add_gtest_runs(<target> [SHARDS <n>] [COST <seconds>]): CTest tests that run <target> in <n> shards,
# named <target> when <n> is 1 and <target>_shard_<i>_of_<n> otherwise. COST is a guess of the whole program's
# time, so that the longest programs start first when CTest has no timings of its own yet (a clean clone).
function(borvik_add_gtest_runs target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SHARDS;COST" "")
  if(NOT arg_SHARDS)
    set(arg_SHARDS ${BORVIK_TEST_SHARDS})
  endif()
  if(NOT arg_COST)
    set(arg_COST 0)
  endif()
  math(EXPR _last "${arg_SHARDS} - 1")
  foreach(index RANGE ${_last})
    if(arg_SHARDS EQUAL 1)
      set(_name ${target})
    else()
      math(EXPR _number "${index} + 1")
      set(_name ${target}_shard_${_number}_of_${arg_SHARDS})
    endif()
    add_test(NAME ${_name} COMMAND ${target} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    math(EXPR _cost "${arg_COST} / ${arg_SHARDS}")
    set_tests_properties(${_name} PROPERTIES
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${arg_SHARDS};GTEST_SHARD_INDEX=${index}"
      TIMEOUT 900
      COST ${_cost})
  endforeach()
endfunction()

# borvik_add_test_binary(<name> <dir> [SHARDS <n>] [COST <seconds>]): one test executable from every *_test.cc
# in <dir>. Test binaries stay few: one a subsystem folder.
function(borvik_add_test_binary name dir)
  file(GLOB _tests CONFIGURE_DEPENDS ${dir}/*_test.cc)
  if(NOT _tests)
    return()
  endif()
  add_executable(${name} ${_tests})
  target_link_libraries(${name} PRIVATE borvik_engine borvik_testing GTest::gmock_main)
  borvik_place_watchdog_beside(${name})
  dorvane_combine_files(${name})
  borvik_add_gtest_runs(${name} ${ARGN})
endfunction()
