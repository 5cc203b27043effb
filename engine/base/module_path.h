#pragma once

#include <filesystem>

namespace borvik {

// The directory of the loaded shared object (or program) that contains `address`; empty when the loader cannot
// say, or the object has no file name.
std::filesystem::path CurrentModuleDirectory(const void* address);

// The directory of the running program; empty when the system cannot say.
std::filesystem::path ExecutableDirectory();

}  // namespace borvik
