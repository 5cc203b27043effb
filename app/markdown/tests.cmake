# Formula typesetting needs the web engine started before the application object, which the shared test main does
# not do: those tests have a program of their own.
find_package(Qt6 6.4 REQUIRED COMPONENTS WebEngineQuick)
file(GLOB _math_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/markdown/math/*_test.cpp)
add_executable(app_markdown_math_tests ${_math_tests} ${CMAKE_CURRENT_SOURCE_DIR}/markdown/math/math_test_main.cpp)
dorvane_link_app_test_support(app_markdown_math_tests OWN_MAIN)
target_link_libraries(app_markdown_math_tests PRIVATE Qt6::WebEngineQuick)
dorvane_combine_files(app_markdown_math_tests)
add_test(NAME app_markdown_math_tests COMMAND app_markdown_math_tests)
set_tests_properties(app_markdown_math_tests PROPERTIES
  TIMEOUT 300
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1;DORVANE_SCREENS_DIR=${PROJECT_BINARY_DIR}/screens")

# Tests of what a long text's structures keep read the heap with the engine's test helper.
if(TARGET app_markdown_tests)
  target_link_libraries(app_markdown_tests PRIVATE borvik_testing)
endif()
