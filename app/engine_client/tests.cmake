# The engine client's test programs beyond the folder's own app_engine_client_tests. Each program that loads
# libborvik_c.so gets a RUNPATH naming the one folder whose library it is meant to load (no_library: none).

set(_engine_client_dir ${CMAKE_CURRENT_SOURCE_DIR}/engine_client)

# The thread core with the real engine. No Qt, so it also builds and runs under ThreadSanitizer.
file(GLOB _core_tests CONFIGURE_DEPENDS ${_engine_client_dir}/core/*_test.cpp)
add_executable(app_engine_client_core_tests ${_core_tests})
target_link_libraries(app_engine_client_core_tests PRIVATE dorvane_engine_core borvik_testing GTest::gmock_main)
dorvane_combine_files(app_engine_client_core_tests)
dorvane_find_engine_library(app_engine_client_core_tests)
add_test(NAME app_engine_client_core_tests COMMAND app_engine_client_core_tests)
set_tests_properties(app_engine_client_core_tests PROPERTIES TIMEOUT 600)

if(TARGET app_engine_client_tests)
  target_link_libraries(app_engine_client_tests PRIVATE borvik_testing)  # the chat-completions stand-in
endif()

# A stand-in libborvik_c.so in a folder of its own, scripted by the tests that load it: calls that block until
# released, chosen statuses and texts, crafted event texts, and one function left out.
add_library(borvik_c_stub SHARED ${_engine_client_dir}/stub/stub_engine.cpp ${_engine_client_dir}/stub/stub_engine.h)
target_include_directories(borvik_c_stub PRIVATE ${PROJECT_SOURCE_DIR}/engine/capi ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(borvik_c_stub PRIVATE Threads::Threads)
set_target_properties(borvik_c_stub PROPERTIES
  OUTPUT_NAME borvik_c
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/engine_client/stub)

file(GLOB _stub_tests CONFIGURE_DEPENDS ${_engine_client_dir}/stub/*_test.cpp)
list(FILTER _stub_tests EXCLUDE REGEX "no_library_test\\.cpp$")
add_executable(app_engine_client_stub_tests ${_stub_tests})
dorvane_link_app_test_support(app_engine_client_stub_tests STATIC)
dorvane_combine_files(app_engine_client_stub_tests)
target_include_directories(app_engine_client_stub_tests PRIVATE ${_engine_client_dir}/stub)
dorvane_find_engine_library(app_engine_client_stub_tests DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/engine_client/stub)
add_dependencies(app_engine_client_stub_tests borvik_c_stub)
add_test(NAME app_engine_client_stub_tests COMMAND app_engine_client_stub_tests)
set_tests_properties(app_engine_client_stub_tests PROPERTIES TIMEOUT 600 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

# No engine library anywhere on the search path.
add_executable(app_engine_client_no_library_tests ${_engine_client_dir}/stub/no_library_test.cpp)
dorvane_link_app_test_support(app_engine_client_no_library_tests STATIC)
add_test(NAME app_engine_client_no_library_tests COMMAND app_engine_client_no_library_tests)
set_tests_properties(app_engine_client_no_library_tests PROPERTIES
  TIMEOUT 120 ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LD_LIBRARY_PATH=")
