#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/child_process.h"

// Runs one external program for a tool to completion on the calling thread: own session and process group,
// input from /dev/null, output captured, a time limit and cancellation that stop the whole group (descendants
// that left it included), and the group killed shortly after the main process exits.
namespace borvik {

// What stays of the process group once the main process has exited and its output has been drained.
inline constexpr int32_t KillGroup = 0;

// Bytes kept of each output stream unless the ShellStartSpec says otherwise; what follows is read and dropped, so a
// runaway command cannot exhaust the engine's memory.
inline constexpr int64_t kDefaultOutputLimit = 64LL * 1024 * 1024;

struct ShellStartSpec {
  std::vector<std::string> argv;               // program and arguments; must not be empty
  std::string working_directory;               // empty: the engine's current directory
  std::vector<std::string> path_prefix;        // ahead of the inherited PATH, in this order
  int64_t timeout = 0;                         // milliseconds from the confirmed start; 0 or less: none
  std::function<bool()> is_cancelled;          // polled while the child runs; may be empty
  int32_t group_after_exit = KillGroup;        // KillGroup, or any other value to leave the group alone
  bool merge_stderr = true;                    // true: standard error follows standard output in `out`
  int64_t output_limit = kDefaultOutputLimit;  // bytes kept per stream; 0 or less: no limit
  std::string scope;                           // what the child belongs to (ChildProcessOptions::scope)
};

enum class SupervisedRunStatus : int32_t {
  Exited = 2,
  Cancelled = 3,
  TimedOut = 4,
  Failed = 7,
};

struct SupervisedRunResult {
  std::string out;
  std::string err;  // standard error when not merged; the failure message of a failed start or pipe read
  // The exit status, 128 + signal for a process ended by a signal, -1 for a failure (or a child that could no
  // longer be waited for), -3 after a timeout or a cancellation.
  int32_t exit_code = -1;
  bool timed_out = false;
  bool cancelled = false;
  SupervisedRunStatus status = SupervisedRunStatus::Failed;
  bool output_truncated = false;  // a stream went past the ShellStartSpec's output limit
  int start_error = 0;            // the error number of a start that failed (see ChildProcess::Start), else 0
};

// One descendant found by the process-table sweep.
struct ProcessEntry {
  pid_t pid = 0;
  pid_t parent_pid = 0;
  pid_t process_group = 0;
};

// Never throws for process-level trouble (only allocation failure escapes): failures come back as `Failed`.
SupervisedRunResult RunPlatformSupervised(const ShellStartSpec& spec);

// Stops a started child and its process group: escaped descendants, SIGTERM, up to 300 ms, escaped
// descendants again, SIGKILL, up to 1000 ms; the child is reaped when it ends within that time.
void StopProcessScope(ChildProcess& child);

// Kills (SIGKILL) the descendants of `pid` that left its process group, deepest first; those still in the group
// are left to the group signals. Nothing happens for a pid of 0 or less.
void TerminateEscapedPosixDescendants(pid_t pid);

// Every process of the system's process table that descends from `pid`, depth first in discovery order.
std::vector<ProcessEntry> ListDescendants(pid_t pid);

}  // namespace borvik
