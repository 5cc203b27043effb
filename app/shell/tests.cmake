# The shell's test program: start-up and the model push against the real engine, with the engine's fake
# chat-completions server and the stand-in backend in the same process; runtime archives made with libzip and
# served by a local server.
if(TARGET app_shell_tests)
  target_link_libraries(app_shell_tests PRIVATE borvik_testing dorvane_standin_backend PkgConfig::LIBZIP)
endif()
