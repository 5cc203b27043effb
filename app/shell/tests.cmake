# The shell folder's test programs beyond app_shell_tests.

# The application root with the real engine and the stand-in backend, both in this process.
if(TARGET dorvane_standin_backend)
  file(GLOB _shell_standin_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/shell/standin/*_test.cpp)
  add_executable(app_shell_standin_tests ${_shell_standin_tests})
  target_link_libraries(app_shell_standin_tests PRIVATE dorvane_app_testing dorvane_standin_backend)
  dorvane_find_engine_library(app_shell_standin_tests)
  add_test(NAME app_shell_standin_tests COMMAND app_shell_standin_tests)
  set_tests_properties(app_shell_standin_tests PROPERTIES TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()
