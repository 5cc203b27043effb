# The timeline's formula render tests need the web engine started before the application object: they share the
# formula tests' main.
file(GLOB _timeline_math_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/timeline/math/*_test.cpp)
add_executable(app_timeline_math_tests ${_timeline_math_tests} ${CMAKE_CURRENT_SOURCE_DIR}/markdown/math/math_test_main.cpp)
dorvane_link_app_test_support(app_timeline_math_tests OWN_MAIN)
target_link_libraries(app_timeline_math_tests PRIVATE Qt6::WebEngineQuick)
dorvane_combine_files(app_timeline_math_tests)
add_test(NAME app_timeline_math_tests COMMAND app_timeline_math_tests)
set_tests_properties(app_timeline_math_tests PROPERTIES
  TIMEOUT 300
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1;DORVANE_SCREENS_DIR=${PROJECT_BINARY_DIR}/screens")
