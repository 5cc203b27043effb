#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string_view>

// The sweep that ends the processes of a scope (base/process_scope.h), shared by the engine, which ends a scope
// on request, and the watchdog program, which ends every process of an engine process once that has ended.
namespace borvik {

// The name of every marker begins with this, followed by a token of the engine process that set it.
inline constexpr std::string_view kProcessScopeMarkerStem = "BORVIK_PROCESS_SCOPE_";

// The start of an environment entry that marks a process as one to end ("BORVIK_PROCESS_SCOPE_<token>=..."):
// `text` need not end with '\0'.
struct MarkerPrefix {
  const char* text;
  std::size_t size;
};

// Kills (SIGKILL) every process of this user, except `spared`, that has an environment entry beginning with
// `prefix`, and looks again until a look finds none (a bounded number of times), so that children forked
// meanwhile go too. Returns how many processes were signalled. Allocates nothing and takes no lock.
std::size_t SweepMarkedProcesses(MarkerPrefix prefix, pid_t spared);

}  // namespace borvik
