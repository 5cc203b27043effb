# The backend folder's test programs beyond app_backend_tests.

set(_backend_dir ${CMAKE_CURRENT_SOURCE_DIR}/backend)

# The backend client against the stand-in backend, run in the same process.
if(TARGET dorvane_standin_backend)
  file(GLOB _standin_tests CONFIGURE_DEPENDS ${_backend_dir}/standin/*_test.cpp)
  add_executable(app_backend_standin_tests ${_standin_tests})
  dorvane_link_app_test_support(app_backend_standin_tests)
  target_link_libraries(app_backend_standin_tests PRIVATE dorvane_standin_backend)
  add_test(NAME app_backend_standin_tests COMMAND app_backend_standin_tests)
  set_tests_properties(app_backend_standin_tests PROPERTIES TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()

# The Secret Service credentials against a real keyring daemon: scripts/with-keyring gives the program a private
# home, session bus and unlocked gnome-keyring-daemon.
file(GLOB _keyring_tests CONFIGURE_DEPENDS ${_backend_dir}/keyring/*_test.cpp)
if(_keyring_tests)
  add_executable(app_backend_keyring_tests ${_keyring_tests})
  dorvane_link_app_test_support(app_backend_keyring_tests)
  add_test(NAME app_backend_keyring_tests
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-keyring $<TARGET_FILE:app_backend_keyring_tests>)
  set_tests_properties(app_backend_keyring_tests PROPERTIES TIMEOUT 300 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endif()

# Render tests of the login screen draw real QR codes with libqrencode.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
target_link_libraries(app_backend_tests PRIVATE PkgConfig::QRENCODE)

# Local date-time tests pin their zone with the engine's test helper.
if(TARGET app_backend_tests)
  target_link_libraries(app_backend_tests PRIVATE borvik_testing)
endif()
