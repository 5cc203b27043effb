# The knowledge index's build settings: the identifier the application hands to pellan_init. Only
# pellan_identifier.cpp sees it, so changing it rebuilds one file.
set(DORVANE_PELLAN_IDENTIFIER "dorvane" CACHE STRING "Identifier the application passes to the knowledge index at start")
if(NOT DORVANE_PELLAN_IDENTIFIER MATCHES "^[A-Za-z0-9._-]*$")
  message(FATAL_ERROR "DORVANE_PELLAN_IDENTIFIER may hold only letters, digits, '.', '_' and '-'")
endif()
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/cases/knowledge/pellan_identifier.cpp PROPERTIES
  COMPILE_DEFINITIONS "DORVANE_PELLAN_IDENTIFIER=\"${DORVANE_PELLAN_IDENTIFIER}\""
  SKIP_UNITY_BUILD_INCLUSION ON)
