# What keeps the build cheap on a small machine (two cores, a cold compiler cache). Each choice here was measured
# on a clean sanitizer build before it was kept.

# Test programs: most of a test file's time goes to what every test file instantiates again (GoogleTest's and
# GoogleMock's templates, JSON, Qt's containers), so a test program compiles its files combined, a batch at a time
# (a unity build). Test files keep their helpers in anonymous namespaces, so names must differ between the files
# of one program; a helper that two files need lives once, in the folder's test support or in `testing/`.
#
# Files compiled together in one batch. Bigger batches repeat less work; smaller ones keep both cores busy to the
# end of a build and bound a batch's memory.
set(DORVANE_TEST_UNITY_BATCH 8 CACHE STRING "Test files a test program compiles together in one unit")

# dorvane_combine_test_files(<target>...): each test program compiles its files in batches.
function(dorvane_combine_test_files)
  foreach(target IN LISTS ARGN)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${DORVANE_TEST_UNITY_BATCH})
  endforeach()
endfunction()

# dorvane_use_libfmt_instance(<target>): the target's C++ files take fmt's formatting core from libfmt instead of
# compiling a copy each (see cmake/fmt_instance.h); for the targets that log with spdlog.
function(dorvane_use_libfmt_instance target)
  target_compile_options(${target} PRIVATE
    "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${PROJECT_SOURCE_DIR}/cmake/fmt_instance.h>")
endfunction()

# Compiled QML: qmlcachegen turns every QML file into a C++ file that includes QML's private headers, so a
# file's time goes almost wholly to parsing them. Each generated file keeps its code in a namespace of its own,
# so they compile combined, a batch at a time.
set(DORVANE_QML_UNITY_BATCH 12 CACHE STRING "Compiled QML files compiled together in one unit")

# dorvane_combine_compiled_qml(<target>): after qt_add_qml_module(<target> ...), combines the C++ files
# qmlcachegen generates for the module's QML files; the target's own files still compile one by one.
function(dorvane_combine_compiled_qml target)
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "/\\.rcc/qmlcache/.*_(qml|js|mjs)\\.cpp$")
  set(index 0)
  foreach(source IN LISTS sources)
    math(EXPR batch "${index} / ${DORVANE_QML_UNITY_BATCH}")
    set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP "qml_${batch}")
    math(EXPR index "${index} + 1")
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()

# Precompiled headers pay where many files parse the same large headers and little else: the application's files
# and its compiled QML (Qt's and QML's headers). The engine's files are dominated by code generation, and there a
# header image of well over 100 MB loaded into every file made the build slower, so the engine has none.

# Linking: every test program of the application holds the whole application library with its debug
# information, and lld links such a program several times faster than the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld DORVANE_LINKER_LLD)
if(DORVANE_LINKER_LLD)
  add_link_options(-fuse-ld=lld)
endif()
