# What the markdown renderer needs: md4c parses, MathJax typesets formulas in a hidden web page, QtSvg draws them.
# Found with global targets so that every program linking the application library sees them.
set(CMAKE_FIND_PACKAGE_TARGETS_GLOBAL ON)
find_package(md4c CONFIG REQUIRED)
find_package(Qt6 6.4 REQUIRED COMPONENTS Svg WebEngineCore)
unset(CMAKE_FIND_PACKAGE_TARGETS_GLOBAL)
target_link_libraries(dorvane_app PUBLIC md4c::md4c Qt6::Svg Qt6::WebEngineCore)

# Where Debian installs MathJax 2 (libjs-mathjax); the typesetter loads it from there and from nowhere else.
set(DORVANE_MATHJAX_DIR "/usr/share/javascript/mathjax" CACHE PATH "Folder holding MathJax.js (MathJax 2.7)")
target_compile_definitions(dorvane_app PRIVATE DORVANE_MATHJAX_DIR="${DORVANE_MATHJAX_DIR}")
