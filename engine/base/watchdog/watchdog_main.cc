// borvik-watchdog: ends every process an engine process started, once that engine process has ended, however it
// ended. The engine starts it with the read end of a pipe (the lifeline) as standard input and keeps the write end
// open until it dies; the argument is the start of the engine's marker ("BORVIK_PROCESS_SCOPE_<token>="), which
// every process the engine started carries in its environment (base/process_scope.h).
//
// It forks once and the first process exits at once: the engine collects that one, and the process that waits
// is nobody's child in the engine, so the engine's host never meets an extra child or a zombie of it.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "base/watchdog/process_sweep.h"

namespace {

// "BORVIK_PROCESS_SCOPE_", a token of letters and digits, "=": nothing shorter, so that a mistaken argument can
// never match the environment of every process.
bool IsEngineMarkerPrefix(std::string_view text) {
  const std::string_view stem = borvik::kProcessScopeMarkerStem;
  if (!text.starts_with(stem) || !text.ends_with('=')) return false;
  const std::string_view token = text.substr(stem.size(), text.size() - stem.size() - 1);
  if (token.empty()) return false;
  for (const char c : token) {
    const bool alphanumeric = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alphanumeric) return false;
  }
  return true;
}

// Blocks until every copy of the lifeline's write end is closed: the engine process is gone.
void WaitForLifelineEnd(int lifeline) {
  char byte;
  while (true) {
    const ssize_t n = read(lifeline, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Signals meant for the engine's terminal or pipes must not end the watchdog before it has done its work.
  for (const int sig : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU}) signal(sig, SIG_IGN);
  if (argc != 2 || !IsEngineMarkerPrefix(argv[1])) {
    static constexpr char kUsage[] = "usage: borvik-watchdog BORVIK_PROCESS_SCOPE_<token>= <lifeline\n";
    (void)!write(STDERR_FILENO, kUsage, sizeof kUsage - 1);
    _exit(2);
  }
  struct stat lifeline {};
  if (fstat(STDIN_FILENO, &lifeline) != 0 || !S_ISFIFO(lifeline.st_mode)) {
    static constexpr char kNoPipe[] = "borvik-watchdog: standard input is not the engine's lifeline pipe\n";
    (void)!write(STDERR_FILENO, kNoPipe, sizeof kNoPipe - 1);
    _exit(2);
  }
  const pid_t watchdog = fork();
  if (watchdog != 0) _exit(watchdog < 0 ? 1 : 0);

  // No folder of the engine's is kept busy while waiting.
  (void)!chdir("/");
  WaitForLifelineEnd(STDIN_FILENO);
  const borvik::MarkerPrefix prefix{argv[1], std::strlen(argv[1])};
  borvik::SweepMarkedProcesses(prefix, getpid());
  _exit(0);
}
