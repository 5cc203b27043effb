#include "engine_client/core/engine_library.h"

#include <dlfcn.h>
#include <link.h>

#include "engine_client/core/worker_error.h"

namespace dorvane::engine {
namespace {

std::string loaderMessage() {
  const char* message = dlerror();
  return message == nullptr ? "unknown error" : message;
}

}  // namespace

EngineLibrary& EngineLibrary::instance() {
  static EngineLibrary library;
  return library;
}

void EngineLibrary::load() {
  if (loaded()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (loaded()) return;
  // Never closed: engine threads and the event port's callers may still be inside the library at exit.
  // dlmopen into the main namespace is dlopen, except that no sanitizer runtime intercepts it: the loader
  // then sees this program as the caller and searches its RUNPATH, as a plain dlopen does without one.
  void* handle = dlmopen(LM_ID_BASE, kFileName, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) throw EngineError::plain("Failed to load Borvik library: " + loaderMessage());
  handle_.store(handle, std::memory_order_release);
}

void* EngineLibrary::bind(Function function, const char* name) {
  std::atomic<void*>& slot = functions_[static_cast<int>(function)];
  if (void* bound = slot.load(std::memory_order_acquire)) return bound;
  std::lock_guard<std::mutex> lock(mutex_);
  if (void* bound = slot.load(std::memory_order_relaxed)) return bound;
  void* handle = handle_.load(std::memory_order_relaxed);
  if (handle == nullptr) throw EngineError::state("Borvik library is not loaded");
  dlerror();
  void* symbol = dlsym(handle, name);
  if (symbol == nullptr) throw EngineError::plain("Failed to bind " + std::string(name) + ": " + loaderMessage());
  slot.store(symbol, std::memory_order_release);
  return symbol;
}

}  // namespace dorvane::engine
