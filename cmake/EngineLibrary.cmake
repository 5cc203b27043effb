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

# borvik_place_watchdog_beside(<target>)
#   For a program that links the engine in: the engine looks for its watchdog program (borvik-watchdog) in the
#   folder of the file holding the engine's code, here <target>'s own folder. Puts a copy there, made once per
#   folder by a target of its own, so that programs sharing a folder never write it at the same time. The copy is
#   renamed into place: a watchdog still running from the old file keeps it, and the write never fails as busy.
function(borvik_place_watchdog_beside target)
  get_target_property(out ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT out)
    get_target_property(out ${target} BINARY_DIR)
  endif()
  if(out STREQUAL DORVANE_RUNTIME_DIR)
    add_dependencies(${target} borvik_watchdog)
    return()
  endif()
  string(MD5 key "${out}")
  string(SUBSTRING "${key}" 0 12 key)
  set(copy borvik_watchdog_copy_${key})
  if(NOT TARGET ${copy})
    add_custom_command(OUTPUT ${out}/borvik-watchdog
      COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:borvik_watchdog> ${out}/borvik-watchdog.new
      COMMAND ${CMAKE_COMMAND} -E rename ${out}/borvik-watchdog.new ${out}/borvik-watchdog
      DEPENDS borvik_watchdog
      VERBATIM)
    add_custom_target(${copy} DEPENDS ${out}/borvik-watchdog)
  endif()
  add_dependencies(${target} ${copy})
endfunction()
