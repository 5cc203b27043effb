#include "engine_client/core/engine_library.h"

#include "engine_client/core/worker_error.h"

namespace dorvane::engine {

EngineLibrary& EngineLibrary::instance() {
  static EngineLibrary library;
  return library;
}

void EngineLibrary::load() {
  // Never closed: engine threads and the event port's callers may still be inside the library at exit. The
  // loader opens it with dlmopen into the main namespace, which no sanitizer runtime intercepts, so the RUNPATH
  // search works under the sanitizers as it does without them.
  try {
    library_.load();
  } catch (const SharedLibraryError& error) {
    throw EngineError::plain("Failed to load Borvik library: " + error.detail());
  }
}

void* EngineLibrary::bind(Function function, const char* name) {
  try {
    return library_.bind(static_cast<int>(function), name);
  } catch (const SharedLibraryError& error) {
    if (error.kind() == SharedLibraryError::Kind::notLoaded) throw EngineError::state("Borvik library is not loaded");
    throw EngineError::plain("Failed to bind " + std::string(name) + ": " + error.detail());
  }
}

}  // namespace dorvane::engine
