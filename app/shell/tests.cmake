# The shell's test programs beyond app_shell_tests (which gets the runtime archives' local server here).
set(_shell_dir ${CMAKE_CURRENT_SOURCE_DIR}/shell)

# ArchiveServer in the runtime tests uses the packaged cpp-httplib, built with TLS and zlib: same declarations.
if(TARGET app_shell_tests)
  target_compile_definitions(app_shell_tests PRIVATE CPPHTTPLIB_OPENSSL_SUPPORT CPPHTTPLIB_ZLIB_SUPPORT)
endif()

# Start-up, the model push and the exit with the real engine, the stand-in backend in the same process and the
# engine's fake chat-completions server.
if(TARGET dorvane_standin_backend)
  file(GLOB _engine_tests CONFIGURE_DEPENDS ${_shell_dir}/engine/*_test.cpp)
  add_executable(app_shell_engine_tests ${_engine_tests})
  dorvane_link_app_test_support(app_shell_engine_tests)
  target_link_libraries(app_shell_engine_tests PRIVATE dorvane_standin_backend borvik_testing)
  # scripts/runtime-archives, whose archives one test bootstraps.
  target_compile_definitions(app_shell_engine_tests PRIVATE DORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  dorvane_find_engine_library(app_shell_engine_tests)
  add_test(NAME app_shell_engine_tests COMMAND app_shell_engine_tests)
  set_tests_properties(app_shell_engine_tests PROPERTIES TIMEOUT 600 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()

# Start-up where no engine library can be found.
add_executable(app_shell_no_library_tests ${_shell_dir}/no_library/startup_no_library_test.cpp)
dorvane_link_app_test_support(app_shell_no_library_tests STATIC)
add_test(NAME app_shell_no_library_tests COMMAND app_shell_no_library_tests)
set_tests_properties(app_shell_no_library_tests PROPERTIES
  TIMEOUT 120 ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LD_LIBRARY_PATH=")


# The application root, and the whole application as the host puts it together, with the real engine and the
# stand-in backend, both in this process.
if(TARGET dorvane_standin_backend)
  file(GLOB _shell_standin_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/shell/standin/*_test.cpp)
  add_executable(app_shell_standin_tests ${_shell_standin_tests})
  dorvane_link_app_test_support(app_shell_standin_tests)
  target_link_libraries(app_shell_standin_tests PRIVATE dorvane_standin_backend)
  dorvane_find_engine_library(app_shell_standin_tests)
  add_test(NAME app_shell_standin_tests COMMAND app_shell_standin_tests)
  set_tests_properties(app_shell_standin_tests PROPERTIES TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()
