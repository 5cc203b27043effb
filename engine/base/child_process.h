#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The engine's one way of starting a child program on POSIX: posix_spawn into a new session and process group,
// standard streams on pipes (standard input optionally on /dev/null), and nothing else of the engine inherited.
// The child shares the engine's memory until exec instead of copying it, so starting one costs the same in a
// small process and in a large one, and leaves the engine's pages as they were.
namespace borvik {

// Owns one file descriptor (-1 = none) and closes it when destroyed or given another one.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset(int fd = -1);
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// The start-up steps that a failure is told apart by; the numbers are the ones ChildFailureStageText takes.
enum class ChildFailureStage : int32_t {
  ChangeDirectory = 2,
  OpenDevNull = 3,
  ExecuteProgram = 8,
};

// "change directory", "open /dev/null", "execute shell"; "start child process" for any other number.
std::string ChildFailureStageText(int32_t stage);

// The environment a child receives: the engine's own, with `path_prefix` placed ahead of PATH.
struct Environment {
  std::vector<std::string> entries;  // name=value
  std::vector<char*> envp;           // points into `entries`, null-terminated
  std::string path_value;            // the child's PATH, also used for the program search
};

// Builds the environment from `parent` (a null-terminated name=value list such as `environ`). Entries of
// `overrides` (name=value) replace inherited entries of the same name or are appended. PATH entries are taken
// out; the last one is the inherited PATH, which follows the prefix directories joined with ":". No PATH entry
// is given when both are empty.
Environment BuildEnvironment(const char* const* parent, const std::vector<std::string>& path_prefix,
                             const std::vector<std::string>& overrides = {});

// The files tried for the child, in order: the program itself when it contains "/", otherwise each
// element of `path_value` (or "/bin:/usr/bin" when it is empty) joined with the program; an empty element
// means the bare program name.
std::vector<std::string> ProgramCandidates(const std::string& program, const std::string& path_value);

// 0..255 for a normal exit, 128 + the signal number for a process ended by a signal, -1 otherwise.
int DecodeWaitStatus(int wait_status);

struct ChildProcessOptions {
  std::vector<std::string> argv;  // program and arguments; must not be empty
  std::string working_directory;  // empty: the engine's current directory
  std::vector<std::string> path_prefix;
  std::vector<std::string> environment_overrides;  // name=value
  bool pipe_stdin = false;                         // false: standard input reads /dev/null
  // What the child and all it starts belong to, so that they end together (see process_scope.h); empty: only
  // this engine process.
  std::string scope;
};

// One started child that leads its own session and process group, with every signal at its default and none
// blocked, marked with its scope in its environment. Its pipe ends in the engine are non-blocking and
// close-on-exec. The child is only reaped through this object, so its pid (and therefore its process group
// id) stays reserved until `Reap`, and group signals never reach an unrelated group that reused the number.
// Destroying an unreaped child kills its group and reaps it.
class ChildProcess {
 public:
  enum class Stream { Stdout, Stderr };
  enum class ReadStatus { WouldBlock, EndOfFile, Error };

  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts the child, trying the candidates of ProgramCandidates in order: EACCES from any of them outlasts
  // ENOENT and ENOTDIR, any other error replaces what was remembered. False with `*error` holding a readable
  // message ("child failed to change directory: ...", "child failed to execute shell: ...") when any step
  // failed, in the engine or in the child before exec, and `*error_number`, when given, holding that step's error
  // number (E2BIG: the arguments and environment are more than the system passes to a program; 0 for a failure
  // without one). A child that failed to start has been reaped already.
  bool Start(const ChildProcessOptions& options, std::string* error, int* error_number = nullptr);

  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }
  bool reaped() const { return reaped_; }
  bool stream_open(Stream stream) const;

  // Appends what the pipe holds now to `*sink`, at most `max_bytes` in this call. Bytes beyond `keep_limit`
  // bytes of `*sink` (0 = no limit) are read and dropped, and `*dropped` is set. Error gives errno in
  // `*error_number`. EndOfFile closes the pipe end.
  ReadStatus Read(Stream stream, std::string* sink, std::size_t max_bytes, std::size_t keep_limit, bool* dropped,
                  int* error_number);

  // Writes as much of `data` as the standard-input pipe takes now; -1 with errno on failure (EPIPE when the
  // child closed its end; no SIGPIPE reaches the engine). Only with `pipe_stdin`.
  ssize_t WriteStdin(std::string_view data);
  void CloseStdin();
  int stdin_fd() const { return stdin_.get(); }
  int stdout_fd() const { return stdout_.get(); }
  int stderr_fd() const { return stderr_.get(); }

  // Waits until an open output pipe is readable or at end, the child exits, or `timeout` passes.
  void WaitForActivity(std::chrono::milliseconds timeout);

  // Whether the child has ended, without reaping it; `*exit_code` as DecodeWaitStatus. A child that can no
  // longer be waited for (ECHILD) counts as ended with -1.
  bool CheckExited(int* exit_code);
  // Polls CheckExited until it says yes or `timeout` passes.
  bool WaitExited(std::chrono::milliseconds timeout, int* exit_code);
  // Collects the ended child (blocking); idempotent.
  void Reap();
  // Sends `signal` to the child's process group while the child has not been reaped; false otherwise or when
  // kill fails.
  bool SignalGroup(int signal);

 private:
  void Release();

  pid_t pid_ = -1;
  bool reaped_ = false;
  Fd stdin_;
  Fd stdout_;
  Fd stderr_;
  Fd pidfd_;  // readable once the child exits; -1 when the system has none
};

}  // namespace borvik
