# Programs open the engine library by its bare name (dlopen("libborvik_c.so")), so each finds it through its
# own RUNPATH. The build puts libborvik_c.so and the host program together in DORVANE_RUNTIME_DIR; the host
# looks beside itself, so the two can be moved as a pair.
#
# dorvane_find_engine_library(<target> [DIRECTORY <dir>])
#   Adds to <target>'s RUNPATH the folder holding the library: <dir> (e.g. a test's stub library), or by
#   default DORVANE_RUNTIME_DIR, in which case the real library is built before <target>. The entry is
#   relative to the program ("$ORIGIN/…"), so the build tree can be moved whole.
function(dorvane_find_engine_library target)
  cmake_parse_arguments(ARG "" "DIRECTORY" "" ${ARGN})
  if(ARG_DIRECTORY)
    set(dir ${ARG_DIRECTORY})
  else()
    set(dir ${DORVANE_RUNTIME_DIR})
    add_dependencies(${target} borvik_c)
  endif()
  get_target_property(out ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT out)
    get_target_property(out ${target} BINARY_DIR)
  endif()
  file(RELATIVE_PATH rel ${out} ${dir})
  if(rel STREQUAL "")
    set(entry "$ORIGIN")
  else()
    set(entry "$ORIGIN/${rel}")
  endif()
  set_property(TARGET ${target} APPEND PROPERTY BUILD_RPATH "${entry}")
  set_property(TARGET ${target} APPEND PROPERTY INSTALL_RPATH "${entry}")
endfunction()
