# borvik_add_test_binary(<name> <dir>): one test executable from every *_test.cc in <dir>.
# Test binaries stay few: one a subsystem folder.
function(borvik_add_test_binary name dir)
  file(GLOB _tests CONFIGURE_DEPENDS ${dir}/*_test.cc)
  if(NOT _tests)
    return()
  endif()
  add_executable(${name} ${_tests})
  target_link_libraries(${name} PRIVATE borvik_engine borvik_testing GTest::gmock_main)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 120)
endfunction()
