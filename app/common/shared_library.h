#pragma once

// A shared library the application opens at run time: first the file of that name beside the program, then by
// name through the dynamic loader's search rules. It is opened once and never closed (threads may still be
// inside it at exit); each function is looked up once, on its first use, and kept. Plain C++ without Qt, for the
// thread cores that run under ThreadSanitizer.
#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace dorvane {

class SharedLibraryError : public std::runtime_error {
 public:
  enum class Kind { openFailed, notLoaded, missingFunction };
  SharedLibraryError(Kind kind, std::string detail);

  Kind kind() const { return kind_; }
  // The loader's message (empty for notLoaded).
  const std::string& detail() const { return detail_; }

 private:
  Kind kind_;
  std::string detail_;
};

class SharedLibrary {
 public:
  // `fileName` is a bare file name ("libx.so"); `functionCount` is the number of slots bind() keeps.
  SharedLibrary(std::string fileName, int functionCount);
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  const std::string& fileName() const { return fileName_; }
  // Opens the library unless it is open. Throws SharedLibraryError openFailed with the loader's message of the
  // search by name; the library then stays closed, so a later call tries again.
  void load();
  bool loaded() const { return handle_.load(std::memory_order_acquire) != nullptr; }
  // The function `name`, kept in `slot` (0 .. functionCount-1) after its first lookup. Throws notLoaded before
  // load() succeeded and missingFunction when the library does not export it.
  void* bind(int slot, const char* name);

  // The folder of the running program, from /proc/self/exe; empty when it cannot be read.
  static std::string programFolder();

 private:
  std::string fileName_;
  std::mutex mutex_;
  std::atomic<void*> handle_{nullptr};
  std::unique_ptr<std::atomic<void*>[]> functions_;
  int functionCount_;
};

}  // namespace dorvane
