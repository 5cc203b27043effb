#pragma once

// A scripted knowledge-index library for tests: the C interface of pellan_c.h over an in-memory table of
// clients, plus the controls below. Tests reach the controls through stubPellan(), which opens the same file
// the binding under test opens.
#include <dlfcn.h>

#include <cstdint>
#include <stdexcept>
#include <string>

extern "C" {
// Forgets every scripted behaviour (held calls are released first).
void pellan_stub_reset(void);
// While held, pellan_client_stop and pellan_search wait inside the library until released.
void pellan_stub_hold(int held);
// Calls waiting inside the library now.
int pellan_stub_waiting_calls(void);
// The next client call (create, start, stop, status, search) answers `status` with `message` as last error.
void pellan_stub_fail_next(int32_t status, const char* message);
// While `status` is not 0, every pellan_client_start answers it with `message` as last error (0 ends it).
void pellan_stub_fail_starts(int32_t status, const char* message);
// pellan_init answers null while set.
void pellan_stub_refuse_init(int refuse);
// Delivers one event with this type and payload through the handler of the newest context; 0 when none is set.
int pellan_stub_emit(const char* event_type, const char* payload);
// Contexts not freed; event records not released; handlers set.
int pellan_stub_live_contexts(void);
int pellan_stub_live_events(void);
// The identifier of the last pellan_init and the last ignored-directories text, as given.
const char* pellan_stub_last_identifier(void);
const char* pellan_stub_last_ignored(void);
// Client calls made so far (start, stop, status, search).
int pellan_stub_start_calls(void);
int pellan_stub_stop_calls(void);
// Clients created in a live context and not stopped since.
int pellan_stub_unstopped_clients(void);
}

#ifdef DORVANE_PELLAN_STUB
namespace dorvane::testing {

// A control of the scripted library at DORVANE_PELLAN_STUB.
template <typename F>
F stubPellanFunction(const char* name) {
  static void* handle = dlopen(DORVANE_PELLAN_STUB, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) throw std::runtime_error(std::string("cannot open the scripted library: ") + dlerror());
  void* symbol = dlsym(handle, name);
  if (symbol == nullptr) throw std::runtime_error(std::string("the scripted library lacks ") + name);
  return reinterpret_cast<F>(symbol);
}

#define DORVANE_PELLAN_STUB_CALL(name) ::dorvane::testing::stubPellanFunction<decltype(&::name)>(#name)

}  // namespace dorvane::testing
#endif
