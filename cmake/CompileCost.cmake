# What keeps the build cheap on a small machine (two cores, a cold compiler cache). Each choice here was measured
# on a clean sanitizer build before it was kept.

# Files compiled combined (a unity build), a batch at a time: the libraries' and the test programs' files. With
# the sanitizers at -O0 a file's time goes mostly to generating code for what every file instantiates again
# (Qt's containers and QML's registration, coroutine frames, JSON, GoogleTest's and GoogleMock's templates), and a
# batch instantiates each of them once. Files keep their helpers in anonymous namespaces, so such a name must be
# unique among the files of a target, overloads included (a helper two files need lives once, in a header of the
# folder, or in the test support); a clash fails the build. The generated files (compiled QML, resources, type
# registrations) keep their code in namespaces of their own and combine like the others.
#
# Files compiled together in one batch. Bigger batches repeat less work; smaller ones keep both cores busy to the
# end of a build and bound a batch's memory.
set(DORVANE_UNITY_BATCH 16 CACHE STRING "Files a library or test program compiles together in one unit")

# dorvane_combine_files(<target>...): each target compiles its files in batches.
function(dorvane_combine_files)
  foreach(target IN LISTS ARGN)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${DORVANE_UNITY_BATCH})
  endforeach()
endfunction()

# dorvane_use_libfmt_instance(<target>): the target's C++ files take fmt's formatting core from libfmt instead of
# compiling a copy each (see cmake/fmt_instance.h); for the targets that log with spdlog.
function(dorvane_use_libfmt_instance target)
  target_compile_options(${target} PRIVATE
    "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${PROJECT_SOURCE_DIR}/cmake/fmt_instance.h>")
endfunction()

# Precompiled headers pay where many files parse the same large headers and little else: the application's files
# and its compiled QML (Qt's and QML's headers). The engine's files are dominated by code generation, and there a
# header image of well over 100 MB loaded into every file made the build slower, so the engine has none.

# Linking: the application's test library and the engine's test programs hold whole libraries with their debug
# information, and lld links such a file several times faster than the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld DORVANE_LINKER_LLD)
if(DORVANE_LINKER_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# dorvane_start_early(<test> <seconds> ...): the long tests start first. CTest runs higher costs first and a clean
# tree has no timings of its own yet, so without this a small machine could end its run on one long test alone.
# <seconds>: the test's usual time under the sanitizers. Call it in the folder that adds the tests.
function(dorvane_start_early)
  set(_args ${ARGN})
  while(_args)
    list(POP_FRONT _args _name _seconds)
    if(TEST ${_name})
      set_tests_properties(${_name} PROPERTIES COST ${_seconds})
    endif()
  endwhile()
endfunction()
