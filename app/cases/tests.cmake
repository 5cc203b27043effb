# The cases' test programs beyond app_cases_tests.

# The database tests look into the cases database themselves.
if(TARGET app_cases_tests)
  target_link_libraries(app_cases_tests PRIVATE SQLite::SQLite3)
endif()

# The backend's MCP services registered through the real engine against the stand-in backend in this process.
if(TARGET dorvane_standin_backend)
  file(GLOB _cases_engine_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/cases/engine/*_test.cpp)
  add_executable(app_cases_engine_tests ${_cases_engine_tests})
  dorvane_link_app_test_support(app_cases_engine_tests)
  target_link_libraries(app_cases_engine_tests PRIVATE dorvane_standin_backend)
  dorvane_combine_files(app_cases_engine_tests)
  dorvane_find_engine_library(app_cases_engine_tests)
  add_test(NAME app_cases_engine_tests COMMAND app_cases_engine_tests)
  set_tests_properties(app_cases_engine_tests PROPERTIES
    LABELS integration TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()
