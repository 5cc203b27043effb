/*
 * Hands out the identifier the build sets; without it, compiling stops here.
 */
#include "cases/knowledge/pellan_runtime.h"

#ifndef DORVANE_PELLAN_IDENTIFIER
#error "DORVANE_PELLAN_IDENTIFIER is set by the build"
#endif

namespace dorvane {

std::string pellanIdentifier() { return DORVANE_PELLAN_IDENTIFIER; }

}  // namespace dorvane
