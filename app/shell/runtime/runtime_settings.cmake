# Where the managed runtimes' archives come from. None has a value in the repository: scripts/main builds local
# archives and configures its build with their address and digests; a build for the real archive host is given
# its own. An empty digest refuses that runtime's install (it never skips the check).

set(DORVANE_RUNTIME_ARCHIVE_BASE_URL "" CACHE STRING
  "Base address of the managed runtime archives (https unless the host is loopback)")
foreach(_kind PYTHON NODE)
  foreach(_platform X64_LINUX ARM64_LINUX)
    set(DORVANE_RUNTIME_${_kind}_SHA256_${_platform} "" CACHE STRING
      "SHA-256 (hexadecimal) of the ${_kind} archive for ${_platform}; empty: that install is refused")
    string(TOLOWER "${DORVANE_RUNTIME_${_kind}_SHA256_${_platform}}" _digest)
    if(NOT _digest STREQUAL "" AND NOT _digest MATCHES "^[0-9a-f]+$")
      message(FATAL_ERROR "DORVANE_RUNTIME_${_kind}_SHA256_${_platform} must be 64 hexadecimal digits")
    endif()
    string(LENGTH "${_digest}" _digest_length)
    if(NOT _digest_length EQUAL 0 AND NOT _digest_length EQUAL 64)
      message(FATAL_ERROR "DORVANE_RUNTIME_${_kind}_SHA256_${_platform} must be 64 hexadecimal digits")
    endif()
  endforeach()
endforeach()
dorvane_check_backend_address(DORVANE_RUNTIME_ARCHIVE_BASE_URL)

configure_file(${CMAKE_CURRENT_LIST_DIR}/runtime_settings.h.in
  ${CMAKE_CURRENT_BINARY_DIR}/generated/shell/runtime/runtime_settings.h @ONLY)
