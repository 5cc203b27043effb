# The knowledge index's test programs beyond the cases folder's own app_cases_tests, and the scripted library
# both load: calls held until released, chosen failures, events fired on demand, and counts of what is alive.

set(_knowledge_dir ${CMAKE_CURRENT_SOURCE_DIR}/cases/knowledge)

add_library(pellan_c_stub SHARED ${_knowledge_dir}/stub/stub_pellan.cpp ${_knowledge_dir}/stub/stub_pellan.h)
target_include_directories(pellan_c_stub PRIVATE ${PROJECT_SOURCE_DIR}/standins/knowledge_index/include)
target_link_libraries(pellan_c_stub PRIVATE Threads::Threads)
set_target_properties(pellan_c_stub PROPERTIES
  OUTPUT_NAME pellan_stub
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/cases/knowledge/stub)
set(_pellan_stub_path ${CMAKE_CURRENT_BINARY_DIR}/cases/knowledge/stub/libpellan_stub.so)

# The binding and the worker thread with the scripted library. No Qt, so it also runs under ThreadSanitizer.
file(GLOB _knowledge_core_tests CONFIGURE_DEPENDS ${_knowledge_dir}/core/*_test.cpp)
add_executable(app_cases_knowledge_core_tests ${_knowledge_core_tests})
target_link_libraries(app_cases_knowledge_core_tests PRIVATE dorvane_knowledge_core GTest::gmock_main)
target_include_directories(app_cases_knowledge_core_tests PRIVATE ${_knowledge_dir}/stub)
target_compile_definitions(app_cases_knowledge_core_tests PRIVATE DORVANE_PELLAN_STUB="${_pellan_stub_path}")
dorvane_combine_files(app_cases_knowledge_core_tests)
add_dependencies(app_cases_knowledge_core_tests pellan_c_stub)
add_test(NAME app_cases_knowledge_core_tests COMMAND app_cases_knowledge_core_tests)
set_tests_properties(app_cases_knowledge_core_tests PROPERTIES TIMEOUT 300)

if(TARGET app_cases_tests)
  target_include_directories(app_cases_tests PRIVATE ${_knowledge_dir}/stub)
  target_compile_definitions(app_cases_tests PRIVATE DORVANE_PELLAN_STUB="${_pellan_stub_path}")
  add_dependencies(app_cases_tests pellan_c_stub)
endif()

# The stand-in knowledge-index library, end to end.
if(TARGET app_cases_tests AND TARGET pellan_c)
  target_compile_definitions(app_cases_tests PRIVATE DORVANE_PELLAN_LIBRARY="$<TARGET_FILE:pellan_c>")
  add_dependencies(app_cases_tests pellan_c)
endif()
