/*
 * Opens the knowledge-index library and looks up its functions by exported name, turning the
 * loader's errors into std::runtime_error texts. loadLibrary() has to succeed before bind() can
 * return a function.
 */
#include "cases/knowledge/core/pellan_ffi.h"

#include <stdexcept>

namespace dorvane {

PellanFFI& PellanFFI::instance() {
  static PellanFFI binding(kFileName);
  return binding;
}

// `count` stands after the last function in the enum, so it is the number of functions; each
// Function value serves as the index of its binding.
PellanFFI::PellanFFI(std::string fileName) : library_(std::move(fileName), static_cast<int>(Function::count)) {}

void PellanFFI::loadLibrary() {
  try {
    library_.load();
  } catch (const SharedLibraryError& error) {
    throw std::runtime_error("Failed to load Pellan library: " + error.detail());
  }
}

void* PellanFFI::bind(Function function, const char* name) {
  try {
    return library_.bind(static_cast<int>(function), name);
  } catch (const SharedLibraryError& error) {
    // Kept apart from a failed lookup, so that a missing loadLibrary() does not read like a
    // missing export.
    if (error.kind() == SharedLibraryError::Kind::notLoaded) throw std::runtime_error("Pellan library is not loaded");
    throw std::runtime_error("Failed to bind " + std::string(name) + ": " + error.detail());
  }
}

std::string pellanStatusText(std::int32_t status) {
  switch (status) {
    case PELLAN_OK: return "success";
    case PELLAN_ERROR: return "generic error";
    case PELLAN_INVALID_PARAMETER: return "invalid parameter";
    case PELLAN_NOT_INITIALIZED: return "not initialized";
    case PELLAN_NOT_IMPLEMENTED: return "not implemented";
    default: return "unknown error";
  }
}

}  // namespace dorvane
