#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace borvik::testing {

// The command name of a live (not zombie) process, or nothing.
std::optional<std::string> LiveCommand(pid_t pid);

// Whether no process `pid` exists any more (a zombie still counts as one).
bool ProcessGone(pid_t pid);

// Whether `pid` is still a running process named `command` (a number given to a stranger does not count).
bool Running(pid_t pid, const std::string& command);

// Polls `done` every 10 ms until it holds (true) or `limit` passes (false).
bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

// Runs, in the process scope `scope`, a command that leaves a sleeper in a session of its own and ends; gives
// the sleeper's pid.
pid_t LeaveSleeper(const std::string& scope);

}  // namespace borvik::testing
