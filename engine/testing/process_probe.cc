/*
 * Looks at processes and threads through Linux's /proc and signal 0, so that a test can check what
 * is still alive. LiveCommand and ThreadsNamed read the same kind of stat line, Running compares
 * LiveCommand's answer with a name, and Eventually repeats such a check until it holds.
 * LeaveSleeper starts a process worth probing and hands back its pid.
 */
#include "testing/process_probe.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <cerrno>

#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

#include "base/process_supervisor.h"

namespace borvik::testing {

std::optional<std::string> LiveCommand(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!file || !std::getline(file, line)) return std::nullopt;
  // The line reads `pid (command) state ...`, and a command may itself hold parentheses, so the
  // name runs from the first '(' to the last ')'. In "42 (a) b) S 1" the name is "a) b" and the
  // state, two characters past the last ')', is 'S'.
  const size_t open = line.find('(');
  const size_t close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 2 >= line.size()) return std::nullopt;
  const char state = line[close + 2];
  if (state == 'Z' || state == 'X') return std::nullopt;
  return line.substr(open + 1, close - open - 1);
}

// Signal 0 delivers nothing; a failure with EPERM means that the process exists under another
// user, so just ESRCH counts as gone.
bool ProcessGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

bool Running(pid_t pid, const std::string& command) { return LiveCommand(pid) == command; }

bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The check comes before the deadline, so `done` is asked at least once even with a limit of
  // zero.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::vector<pid_t> ThreadsNamed(const std::string& name) {
  std::vector<pid_t> found;
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
       it.increment(error)) {
    const pid_t tid = static_cast<pid_t>(std::stol(it->path().filename().string()));
    std::ifstream file(it->path() / "stat");
    std::string line;
    if (!file || !std::getline(file, line)) continue;  // ended meanwhile
    const size_t open = line.find('(');
    const size_t close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 >= line.size()) continue;
    const char state = line[close + 2];
    if (state == 'Z' || state == 'X') continue;
    if (line.compare(open + 1, close - open - 1, name) == 0) found.push_back(tid);
  }
  return found;
}

ScopedThreadName::ScopedThreadName(const std::string& name) {
  char previous[16] = {};
  pthread_getname_np(pthread_self(), previous, sizeof previous);
  previous_ = previous;
  // Linux rejects names longer than 15 bytes, so a longer one is cut to keep the call from
  // failing.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

ScopedThreadName::~ScopedThreadName() { pthread_setname_np(pthread_self(), previous_.c_str()); }

pid_t LeaveSleeper(const std::string& scope) {
  ShellStartSpec spec;
  // The background child of a non-interactive shell leads no process group, so setsid need not
  // fork and `$!` is the pid of the sleep itself.
  spec.argv = {"/bin/sh", "-c", "setsid sleep 1000 & echo $!"};
  spec.scope = scope;
  const SupervisedRunResult result = RunPlatformSupervised(spec);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  return static_cast<pid_t>(std::stol(result.out));
}

}  // namespace borvik::testing
