/*
 * Opens a library and resolves its functions with double-checked locking: an acquire load answers
 * repeat calls without the mutex, and the slow path checks again once it holds it. load() has to
 * succeed before bind() can look up a new function. A failure stores nothing, so the same call can
 * be tried again.
 */
#include "common/shared_library.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

namespace dorvane {
namespace {

std::string sharedLibraryLoaderMessage() {
  // dlerror() clears the message as it returns it, so it is read exactly once; null means no error
  // was pending.
  const char* message = dlerror();
  return message == nullptr ? "unknown error" : message;
}

// dlmopen into the main namespace is dlopen, except that no sanitizer runtime intercepts it: the loader then sees
// this program as the caller and searches its RUNPATH, as a plain dlopen does without one.
void* openSharedLibraryFile(const std::string& file) {
  return dlmopen(LM_ID_BASE, file.c_str(), RTLD_NOW | RTLD_LOCAL);
}

}  // namespace

SharedLibraryError::SharedLibraryError(Kind kind, std::string detail)
    : std::runtime_error(detail), kind_(kind), detail_(std::move(detail)) {}

// The slots start out null, which bind() reads as "not looked up yet".
SharedLibrary::SharedLibrary(std::string fileName, int functionCount)
    : fileName_(std::move(fileName)),
      functions_(std::make_unique<std::atomic<void*>[]>(functionCount)),
      functionCount_(functionCount) {}

std::string SharedLibrary::programFolder() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return program.parent_path().string();
}

void SharedLibrary::load() {
  if (loaded()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (loaded()) return;
  void* handle = nullptr;
  const std::string folder = programFolder();
  if (!folder.empty()) {
    const std::string beside = (std::filesystem::path(folder) / fileName_).string();
    // A file that exists here but fails to open leaves the handle null, so the search by name
    // still runs.
    if (::access(beside.c_str(), F_OK) == 0) handle = openSharedLibraryFile(beside);
  }
  if (handle == nullptr) handle = openSharedLibraryFile(fileName_);
  if (handle == nullptr) throw SharedLibraryError(SharedLibraryError::Kind::openFailed, sharedLibraryLoaderMessage());
  handle_.store(handle, std::memory_order_release);
}

void* SharedLibrary::bind(int slot, const char* name) {
  if (slot < 0 || slot >= functionCount_) throw std::out_of_range("shared library slot out of range");
  std::atomic<void*>& kept = functions_[slot];
  if (void* bound = kept.load(std::memory_order_acquire)) return bound;
  std::lock_guard<std::mutex> lock(mutex_);
  if (void* bound = kept.load(std::memory_order_relaxed)) return bound;
  // Relaxed is enough: load() stores the handle under this same mutex.
  void* handle = handle_.load(std::memory_order_relaxed);
  if (handle == nullptr) throw SharedLibraryError(SharedLibraryError::Kind::notLoaded, {});
  // Drops any older error, so that the message below belongs to this lookup.
  dlerror();
  void* symbol = dlsym(handle, name);
  if (symbol == nullptr) {
    throw SharedLibraryError(SharedLibraryError::Kind::missingFunction, sharedLibraryLoaderMessage());
  }
  kept.store(symbol, std::memory_order_release);
  return symbol;
}

}  // namespace dorvane
