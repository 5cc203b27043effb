# The account screens' test programs beyond app_account_tests.

# The web screen in a real browser engine against the stand-in's web pages. WebEngine is initialised before the
# application object, so the program has its own main; it runs the browser's own processes (sandbox off as root).
find_package(Qt6 6.4 QUIET COMPONENTS WebEngineQuick)
if(TARGET Qt6::WebEngineQuick AND TARGET dorvane_standin_backend)
  add_executable(app_account_web_tests ${CMAKE_CURRENT_SOURCE_DIR}/account/web_live/embedded_web_live_test.cpp)
  dorvane_link_app_test_support(app_account_web_tests OWN_MAIN)
  target_link_libraries(app_account_web_tests PRIVATE dorvane_standin_backend Qt6::WebEngineQuick)
  dorvane_find_engine_library(app_account_web_tests)
  add_test(NAME app_account_web_tests COMMAND app_account_web_tests)
  set_tests_properties(app_account_web_tests PROPERTIES TIMEOUT 300
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;DORVANE_SCREENS_DIR=${PROJECT_BINARY_DIR}/screens")
endif()

# The account screens talk to the stand-in backend started in the test process on a free loopback port; local
# date-time tests pin their zone with the engine's test helper.
if(TARGET app_account_tests AND TARGET dorvane_standin_backend)
  target_link_libraries(app_account_tests PRIVATE dorvane_standin_backend borvik_testing)
endif()

# The onboarding guide's tests drive its media player directly.
if(TARGET app_account_tests)
  target_link_libraries(app_account_tests PRIVATE Qt6::Multimedia)
endif()

# The member centre's render tests read the payment QR code back with a QR decoder.
if(TARGET app_account_tests)
  pkg_check_modules(ZBAR REQUIRED IMPORTED_TARGET zbar)
  target_link_libraries(app_account_tests PRIVATE PkgConfig::ZBAR)
endif()
