# The backend's build settings. None has a value in the repository: a build for the real backend is configured
# with its addresses and keys; a build without an API address runs against the local stand-in (see README).

set(DORVANE_API_BASE_URL "" CACHE STRING
  "Backend API root, e.g. https://host/lawyer/ (https unless the host is loopback); empty: the local stand-in")
set(DORVANE_WEB_BASE_URL "" CACHE STRING
  "Web front-end origin, e.g. https://host (https unless the host is loopback); empty: the API root's origin")
set(DORVANE_BACKEND_AES_KEY "" CACHE STRING "16-character key of the backend's encrypted bodies")
set(DORVANE_SMS_SIGNING_KEY "" CACHE STRING "Key that signs SMS-code requests (shared with the backend)")
set(DORVANE_STANDIN_PORT "18461" CACHE STRING
  "Port of the local stand-in used when DORVANE_API_BASE_URL is empty and the environment names none")
mark_as_advanced(DORVANE_BACKEND_AES_KEY DORVANE_SMS_SIGNING_KEY)

# An address is https, or plain http to a loopback host (the stand-in, tests).
function(dorvane_check_backend_address name)
  set(value "${${name}}")
  if(value STREQUAL "")
    return()
  endif()
  if(value MATCHES "[\"\\]")
    message(FATAL_ERROR "${name} may not hold '\"' or '\\': '${value}'")
  endif()
  if(value MATCHES "^https://[^/?#@]+(/[^ ]*)?$")
    return()
  endif()
  if(value MATCHES "^http://(localhost|127\\.[0-9]+\\.[0-9]+\\.[0-9]+|\\[::1\\])(:[0-9]+)?(/[^ ]*)?$")
    return()
  endif()
  message(FATAL_ERROR "${name} must be an https address, or http only to a loopback host: '${value}'")
endfunction()
dorvane_check_backend_address(DORVANE_API_BASE_URL)
dorvane_check_backend_address(DORVANE_WEB_BASE_URL)

string(LENGTH "${DORVANE_BACKEND_AES_KEY}" _aes_key_length)
if(NOT _aes_key_length EQUAL 0 AND NOT _aes_key_length EQUAL 16)
  message(FATAL_ERROR "DORVANE_BACKEND_AES_KEY must be exactly 16 characters (it has ${_aes_key_length})")
endif()
foreach(_key DORVANE_BACKEND_AES_KEY DORVANE_SMS_SIGNING_KEY)
  if(NOT "${${_key}}" MATCHES "^[!-~]*$" OR "${${_key}}" MATCHES "[\"\\]")
    message(FATAL_ERROR "${_key} may hold only printable ASCII characters other than blanks, '\"' and '\\'")
  endif()
endforeach()
if(NOT DORVANE_STANDIN_PORT MATCHES "^[0-9]+$" OR DORVANE_STANDIN_PORT GREATER 65535 OR DORVANE_STANDIN_PORT EQUAL 0)
  message(FATAL_ERROR "DORVANE_STANDIN_PORT must be a port number from 1 to 65535")
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/backend_settings.h.in
  ${CMAKE_CURRENT_BINARY_DIR}/generated/backend/backend_settings.h @ONLY)
