/*
 * Supervises one child in a loop of passes: each looks for a cancellation, the time limit and the
 * exit, reads a bounded share of both pipes, then waits no longer than the next deadline allows.
 * After the exit the loop goes on only to drain the pipes, and one final read follows it whatever
 * ended the run. Stopping early combines signals to the process group with a walk of /proc for
 * descendants that left it. The child is reaped only after the last group signal, because its pid
 * doubles as the group id.
 */
#include "base/process_supervisor.h"

#include <dirent.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <unordered_map>
#include <utility>

namespace borvik {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Upper bound of one wait, and so of how long a cancellation goes unpolled while the child is
// silent.
constexpr milliseconds kPassInterval{50};
// How long reading goes on after the exit while another process still holds a pipe; without a
// bound, a background job with inherited output would keep the loop running.
constexpr milliseconds kDrainWindow{100};
constexpr milliseconds kTermGrace{300};
constexpr milliseconds kKillGrace{1000};
// Read at most this much of one stream per pass, so that a child writing without pause cannot keep the loop
// from checking its timeout and cancellation.
constexpr std::size_t kPassReadBudget = 1024 * 1024;

SupervisedRunResult SupervisorFailure(std::string message, int start_error = 0) {
  SupervisedRunResult result;
  result.err = std::move(message);
  result.start_error = start_error;
  result.exit_code = -1;
  result.status = SupervisedRunStatus::Failed;
  return result;
}

// pid, parent pid and process group of one /proc/<pid>/stat line; false when it cannot be read.
bool ReadProcStat(pid_t pid, ProcessEntry* entry) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  std::ifstream file(path);
  if (!file) return false;
  std::string line;
  std::getline(file, line);
  // The command name sits in parentheses and may itself hold blanks and parentheses.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return false;
  char state = 0;
  int parent = 0;
  int group = 0;
  // For "42 (a) b) S 7 42 ..." parsing starts behind the last parenthesis and gives state S,
  // parent 7, group 42.
  if (std::sscanf(line.c_str() + close + 1, " %c %d %d", &state, &parent, &group) != 3) return false;
  *entry = ProcessEntry{pid, parent, group};
  return true;
}

std::unordered_multimap<pid_t, ProcessEntry> ChildrenByParent() {
  std::unordered_multimap<pid_t, ProcessEntry> children;
  DIR* dir = opendir("/proc");
  // An empty map means no descendants are found, which leaves a stop with the group signals alone.
  if (dir == nullptr) return children;
  while (const dirent* item = readdir(dir)) {
    char* end = nullptr;
    const long number = std::strtol(item->d_name, &end, 10);
    // Keeps the numeric names, which are processes; for "self" no digit is consumed and `end`
    // stays at the start of the name.
    if (end == item->d_name || *end != '\0' || number <= 0) continue;
    ProcessEntry entry;
    // A process may end between the directory read and this one; it is then left out.
    if (ReadProcStat(static_cast<pid_t>(number), &entry)) children.emplace(entry.parent_pid, entry);
  }
  closedir(dir);
  return children;
}

}  // namespace

std::vector<ProcessEntry> ListDescendants(pid_t pid) {
  std::vector<ProcessEntry> found;
  if (pid <= 0) return found;
  const auto children = ChildrenByParent();
  // With 10 the parent of 11 and 12, and 12 the parent of 14, the result is 11, 12, 14: a process
  // is listed before its own children.
  std::vector<pid_t> stack{pid};
  while (!stack.empty()) {
    const pid_t parent = stack.back();
    stack.pop_back();
    auto [begin, end] = children.equal_range(parent);
    std::vector<ProcessEntry> direct;
    for (auto it = begin; it != end; ++it) direct.push_back(it->second);
    std::sort(direct.begin(), direct.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
    for (const ProcessEntry& entry : direct) {
      // The table is read entry by entry while processes come and go, so parent links may be
      // inconsistent; skipping known pids keeps a cycle from looping forever.
      const bool known = std::any_of(found.begin(), found.end(), [&](const auto& e) { return e.pid == entry.pid; });
      if (entry.pid <= 0 || known) continue;
      found.push_back(entry);
      stack.push_back(entry.pid);
    }
  }
  return found;
}

void TerminateEscapedPosixDescendants(pid_t pid) {
  if (pid <= 0) return;
  const std::vector<ProcessEntry> descendants = ListDescendants(pid);
  // Backwards, so that children are killed before their parents.
  for (auto it = descendants.rbegin(); it != descendants.rend(); ++it) {
    if (it->process_group != pid) kill(it->pid, SIGKILL);
  }
}

void StopProcessScope(ChildProcess& child) {
  if (!child.started() || child.reaped()) return;
  const pid_t pid = child.pid();
  int exit_code = 0;
  // The sweep has to come before SIGTERM: when a parent ends, its children get a new parent, and
  // the links leading from `pid` to them are lost.
  TerminateEscapedPosixDescendants(pid);
  child.SignalGroup(SIGTERM);
  child.WaitExited(kTermGrace, &exit_code);
  // Catches descendants that left the group during the grace period and can still be reached
  // through their parents.
  TerminateEscapedPosixDescendants(pid);
  // Even when the leader went on SIGTERM, members of its group that ignore it must not outlive the stop. The
  // unreaped leader keeps the group id reserved, so this signal cannot reach a stranger.
  child.SignalGroup(SIGKILL);
  if (child.WaitExited(kKillGrace, &exit_code)) child.Reap();
}

SupervisedRunResult RunPlatformSupervised(const ShellStartSpec& spec) {
  ChildProcessOptions options;
  options.argv = spec.argv;
  options.working_directory = spec.working_directory;
  options.path_prefix = spec.path_prefix;
  options.scope = spec.scope;
  ChildProcess child;
  std::string start_error;
  int start_error_number = 0;
  if (!child.Start(options, &start_error, &start_error_number)) {
    return SupervisorFailure(std::move(start_error), start_error_number);
  }

  SupervisedRunResult result;
  std::string collected_out;
  std::string collected_err;
  bool dropped = false;
  const std::size_t keep = spec.output_limit > 0 ? static_cast<std::size_t>(spec.output_limit) : 0;
  const Clock::time_point start = Clock::now();
  const bool limited = spec.timeout > 0;
  const Clock::time_point deadline = start + milliseconds(limited ? spec.timeout : 0);
  bool ended = false;
  Clock::time_point drain_deadline;

  while (true) {
    // Cancellation and timeout are tested ahead of the exit, so a child that ended since the last
    // pass is still reported as cancelled or timed out. Once the exit is recorded neither is
    // tested again.
    if (!ended) {
      if (spec.is_cancelled && spec.is_cancelled()) {
        StopProcessScope(child);
        result.cancelled = true;
        result.exit_code = -3;
        result.status = SupervisedRunStatus::Cancelled;
        break;
      }
      if (limited && Clock::now() >= deadline) {
        StopProcessScope(child);
        result.timed_out = true;
        result.exit_code = -3;
        result.status = SupervisedRunStatus::TimedOut;
        break;
      }
      int exit_code = -1;
      if (child.CheckExited(&exit_code)) {
        result.exit_code = exit_code;
        ended = true;
        drain_deadline = Clock::now() + kDrainWindow;
      }
    }

    bool read_failed = false;
    for (const auto stream : {ChildProcess::Stream::Stdout, ChildProcess::Stream::Stderr}) {
      int read_errno = 0;
      std::string* sink = stream == ChildProcess::Stream::Stdout ? &collected_out : &collected_err;
      if (child.Read(stream, sink, kPassReadBudget, keep, &dropped, &read_errno) == ChildProcess::ReadStatus::Error) {
        const char* label = stream == ChildProcess::Stream::Stdout ? "stdout" : "stderr";
        // Replaces the whole result, even an exit code already recorded; output read so far
        // survives because it is collected outside `result`.
        result = SupervisorFailure(std::string("failed to read child ") + label + " pipe: " + std::strerror(read_errno));
        read_failed = true;
        break;
      }
    }
    if (read_failed) {
      StopProcessScope(child);
      break;
    }

    const Clock::time_point now = Clock::now();
    if (ended) {
      // Once nothing holds the pipes any more there is no output left to wait for.
      const bool drained =
          !child.stream_open(ChildProcess::Stream::Stdout) && !child.stream_open(ChildProcess::Stream::Stderr);
      if (drained || now >= drain_deadline) {
        // Must come before Reap, which gives up the group id.
        if (spec.group_after_exit == KillGroup) child.SignalGroup(SIGKILL);
        child.Reap();
        result.status = SupervisedRunStatus::Exited;
        break;
      }
    }

    Clock::duration wait = kPassInterval;
    // With 30 ms of the drain window left, the wait is 30 ms instead of 50.
    if (ended) wait = std::min<Clock::duration>(wait, drain_deadline - now);
    if (!ended && limited) wait = std::min<Clock::duration>(wait, deadline - now);
    // Rounded up, since 0.4 ms cut down to 0 would make the loop spin until the deadline; the
    // lower bound of zero covers a deadline that passed during the reads.
    child.WaitForActivity(std::chrono::ceil<milliseconds>(std::max<Clock::duration>(wait, Clock::duration{0})));
  }

  // One last look at what the pipes still hold (a pipe never buffers more than the budget); a read error
  // just ends it.
  for (const auto stream : {ChildProcess::Stream::Stdout, ChildProcess::Stream::Stderr}) {
    int read_errno = 0;
    std::string* sink = stream == ChildProcess::Stream::Stdout ? &collected_out : &collected_err;
    child.Read(stream, sink, kPassReadBudget, keep, &dropped, &read_errno);
  }

  result.out = std::move(collected_out);
  if (!collected_err.empty()) {
    if (spec.merge_stderr) {
      result.out += collected_err;
    } else {
      // Appended, so that the message of a failed pipe read stays in front.
      result.err += collected_err;
    }
  }
  result.output_truncated = dropped;
  return result;
}

}  // namespace borvik
