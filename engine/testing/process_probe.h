#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace borvik::testing {

// The command name of a live (not zombie) process, or nothing.
std::optional<std::string> LiveCommand(pid_t pid);

// Whether no process `pid` exists any more (a zombie still counts as one).
bool ProcessGone(pid_t pid);

// Whether `pid` is still a running process named `command` (a number given to a stranger does not count).
bool Running(pid_t pid, const std::string& command);

// Polls `done` every 10 ms until it holds (true) or `limit` passes (false).
bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

// The live threads of this process named `name` (at most 15 bytes). A thread starts with the name of the thread
// that started it, so naming a thread before it calls into the engine marks every thread the engine starts from
// it, and the threads those start in turn.
std::vector<pid_t> ThreadsNamed(const std::string& name);

// Names the calling thread for the object's lifetime, then gives it its old name back.
class ScopedThreadName {
 public:
  explicit ScopedThreadName(const std::string& name);
  ~ScopedThreadName();
  ScopedThreadName(const ScopedThreadName&) = delete;
  ScopedThreadName& operator=(const ScopedThreadName&) = delete;

 private:
  std::string previous_;
};

// Runs, in the process scope `scope`, a command that leaves a sleeper in a session of its own and ends; gives
// the sleeper's pid.
pid_t LeaveSleeper(const std::string& scope);

}  // namespace borvik::testing
