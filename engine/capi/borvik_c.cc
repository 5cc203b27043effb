// The C interface: thin wrappers over the engine's C++ classes. Errors become status codes here;
// no exception crosses this file's functions.
#include "borvik.h"

#include <cstdlib>

extern "C" {

void borvik_free_string(char* s) { std::free(s); }

}  // extern "C"
