// dorvane_backend_standin: the stand-in for the remote backend, for tests and for running the application on a
// machine without the backend.

#include <poll.h>
#include <signal.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "backend_server.h"
#include "command_line.h"
#include "console.h"

namespace {

using dorvane::standin::BackendServer;
using dorvane::standin::CommandLine;
using dorvane::standin::Console;

// Reads commands from standard input until it ends or `stop` is set; "quit" raises SIGTERM, which main waits for.
void RunConsole(Console& console, const std::atomic<bool>& stop) {
  // Holds input that has no line end yet: a command may arrive in several reads, and one read may
  // bring several commands.
  std::string pending;
  char buffer[1024];
  while (!stop.load()) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    // The 200 ms limit lets the loop look at stop again even when nothing is typed; a blocking
    // read would hold up the join in main. A timeout and a failed poll both lead back to that
    // check.
    if (::poll(&input, 1, 200) <= 0) continue;
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof(buffer));
    if (n <= 0) return;  // end of input: keep serving without a console
    pending.append(buffer, static_cast<size_t>(n));
    for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
      const Console::Result result = console.Execute(pending.substr(0, end));
      pending.erase(0, end + 1);
      std::fputs(result.output.c_str(), stdout);
      // Output to a pipe is buffered in blocks, so without the flush a reader would wait for the
      // answer.
      std::fflush(stdout);
      if (result.quit) {
        ::kill(::getpid(), SIGTERM);
        return;
      }
    }
  }
}

std::shared_ptr<spdlog::logger> MakeLogger() {
  // Logs go to standard error, which leaves standard output to the port number and the console's
  // answers.
  auto log = spdlog::stderr_color_mt("standin");
  log->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%^%l%$] %v");
  log->set_level(spdlog::level::info);
  log->flush_on(spdlog::level::info);
  return log;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program = "dorvane_backend_standin";
  CommandLine command_line;
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (std::string error = dorvane::standin::ParseCommandLine(arguments, command_line); !error.empty()) {
    std::cerr << program << ": " << error << "\n" << dorvane::standin::Usage(program);
    return 2;
  }
  // Help is answered before the keys are read, so it works without them being set. Exit status 2
  // stands for bad arguments or keys, 1 for a server that failed to start.
  if (command_line.help) {
    std::cout << dorvane::standin::Usage(program);
    return 0;
  }
  if (std::string error = dorvane::standin::ReadKeys(&std::getenv, command_line.options); !error.empty()) {
    std::cerr << program << ": " << error << "\n";
    return 2;
  }

  // Signals are taken by sigwait below, so every thread started from here on must have them blocked.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  // New threads inherit this mask, so it is set before the logger and the server exist. In a
  // thread without it, SIGTERM would end the process at once and skip the orderly stop.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  auto log = MakeLogger();
  std::unique_ptr<BackendServer> server;
  int port = 0;
  try {
    // The options are moved away here; later code reads them through the server's state.
    server = std::make_unique<BackendServer>(std::move(command_line.options), log);
    port = server->Start(command_line.port);
  } catch (const std::exception& e) {
    std::cerr << program << ": " << e.what() << "\n";
    return 1;
  }
  // The port is the first line on standard output, flushed so that a parent process reading a pipe
  // gets it at once.
  std::printf("%d\n", port);
  std::fflush(stdout);
  log->info(
      "listening on 127.0.0.1:{}: http://localhost:{}/lawyer/ answers plainly, http://127.0.0.1:{}/lawyer/ "
      "encrypts the listed paths; test API under /standin/",
      port, port, port);
  log->info("chat models are served by {}",
            server->state().options.upstream_url.empty() ? "the echo model" : "the upstream relay");

  std::atomic<bool> stop_console = false;
  Console console(server->state());
  std::thread console_thread;
  if (command_line.console) {
    std::fputs("type help for the console's commands\n", stdout);
    std::fflush(stdout);
    console_thread = std::thread([&] { RunConsole(console, stop_console); });
  }

  int received = 0;
  // The console's "quit" ends this wait too, since it sends SIGTERM to the process.
  sigwait(&signals, &received);
  log->info("stopping (signal {})", received);
  // The console uses the server's state, so its thread is told to end and joined before the server
  // stops.
  stop_console = true;
  if (console_thread.joinable()) console_thread.join();
  server->Stop();
  return 0;
}
