#pragma once

// The binding of the knowledge-index library's C interface. Only the knowledge-index worker calls it, always on
// its own thread. The library is opened beside the program first, else by name, once per process, and never
// closed (a worker abandoned inside a call may still run in it); each function is bound on its first use.
#include <cstdint>
#include <string>

#include "common/shared_library.h"
#include "pellan_c.h"

namespace dorvane {

// The functions the worker binds: binding member, exported name.
#define DORVANE_PELLAN_FUNCTIONS(X)            \
  X(init, pellan_init)                         \
  X(free, pellan_free)                         \
  X(getLastError, pellan_get_last_error)       \
  X(freeString, pellan_free_string)            \
  X(setEventHandler, pellan_set_event_handler) \
  X(freeEvent, pellan_free_event)              \
  X(createClient, pellan_client_create)        \
  X(clientStart, pellan_client_start)          \
  X(clientStop, pellan_client_stop)            \
  X(indexStatus, pellan_index_status)          \
  X(search, pellan_search)

class PellanFFI {
 public:
  static constexpr const char* kFileName = "libpellan_c.so";

  // The binding of libpellan_c.so, for the whole process.
  static PellanFFI& instance();
  // A binding of another file (tests load scripted stand-ins under names of their own).
  explicit PellanFFI(std::string fileName);
  PellanFFI(const PellanFFI&) = delete;
  PellanFFI& operator=(const PellanFFI&) = delete;

  // Opens the library unless it is open. Throws std::runtime_error "Failed to load Pellan library: " + the
  // loader's message.
  void loadLibrary();

  // Each member returns the bound C function; throws std::runtime_error when the library is not loaded or does
  // not export it.
#define DORVANE_PELLAN_MEMBER(member, name) \
  decltype(&::name) member() { return reinterpret_cast<decltype(&::name)>(bind(Function::member, #name)); }
  DORVANE_PELLAN_FUNCTIONS(DORVANE_PELLAN_MEMBER)
#undef DORVANE_PELLAN_MEMBER

 private:
  enum class Function {
#define DORVANE_PELLAN_ENUM(member, name) member,
    DORVANE_PELLAN_FUNCTIONS(DORVANE_PELLAN_ENUM)
#undef DORVANE_PELLAN_ENUM
        count
  };
  void* bind(Function function, const char* name);

  SharedLibrary library_;
};

// The text of a status code in error messages: "success", "generic error", "invalid parameter",
// "not initialized", "not implemented", else "unknown error".
std::string pellanStatusText(std::int32_t status);

}  // namespace dorvane
