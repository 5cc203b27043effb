#include "base/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include "base/process_scope.h"

extern char** environ;

namespace borvik {
namespace {

constexpr std::chrono::milliseconds kExitPollInterval{50};
constexpr std::size_t kReadChunk = 65536;
constexpr std::chrono::milliseconds kReleaseWait{1000};

std::string ChildErrorText(int error_number) { return std::strerror(error_number); }

// Moves a new descriptor above the standard streams, so that redirecting them in the child can never
// overwrite one of our pipe ends when the engine runs with a standard stream closed.
bool LiftAboveStandardStreams(Fd* fd) {
  if (fd->get() > 2) return true;
  const int lifted = fcntl(fd->get(), F_DUPFD_CLOEXEC, 3);
  if (lifted < 0) return false;
  fd->reset(lifted);
  return true;
}

bool SetNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Both ends close-on-exec and above 2; the end named by `nonblocking` (0 read, 1 write, -1 neither) non-blocking.
bool MakePipe(Fd* read_end, Fd* write_end, int nonblocking) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  read_end->reset(ends[0]);
  write_end->reset(ends[1]);
  if (!LiftAboveStandardStreams(read_end) || !LiftAboveStandardStreams(write_end)) return false;
  if (nonblocking == 0 && !SetNonBlocking(read_end->get())) return false;
  if (nonblocking == 1 && !SetNonBlocking(write_end->get())) return false;
  return true;
}

// Everything the child touches between fork and exec, prepared in the parent.
struct ChildPlan {
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* const* candidates = nullptr;
  std::size_t candidate_count = 0;
  const char* working_directory = nullptr;  // null: stay where the engine is
  int stdin_read = -1;                      // -1: /dev/null
  int stdout_write = -1;
  int stderr_write = -1;
  int startup_write = -1;
};

// From here to the end of the namespace: only async-signal-safe calls, no allocation, no locks.

[[noreturn]] void ReportChildFailure(int fd, ChildFailureStage stage, int error_number) {
  const ChildFailure failure{static_cast<int32_t>(stage), error_number};
  const char* data = reinterpret_cast<const char*>(&failure);
  std::size_t left = sizeof failure;
  while (left > 0) {
    const ssize_t n = write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  _exit(1);
}

bool ResetChildSignalState() {
  for (int sig = 1; sig <= 31; ++sig) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    if (sigaction(sig, &action, nullptr) != 0 && errno != EINVAL) return false;
  }
  sigset_t empty;
  sigemptyset(&empty);
  return sigprocmask(SIG_SETMASK, &empty, nullptr) == 0;
}

bool DuplicateToStandardStream(int fd, int target) {
  if (fd == target) {
    const int flags = fcntl(fd, F_GETFD);
    return flags >= 0 && fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC) == 0;
  }
  while (dup2(fd, target) < 0) {
    if (errno != EINTR && errno != EBUSY) return false;
  }
  return true;
}

// close_range where the kernel has it; otherwise every number below the descriptor limit.
bool CloseInheritedDescriptors(int keep) {
  bool done = true;
  if (keep > 3 && close_range(3, static_cast<unsigned>(keep - 1), 0) != 0) done = false;
  if (done && close_range(static_cast<unsigned>(keep + 1), ~0U, 0) != 0) done = false;
  if (done) return true;
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur <= 3) return true;
  const rlim_t end = std::min<rlim_t>(limit.rlim_cur, 1048576);
  for (rlim_t fd = 3; fd < end; ++fd) {
    if (static_cast<int>(fd) == keep) continue;
    if (fcntl(static_cast<int>(fd), F_GETFD) != -1) close(static_cast<int>(fd));
  }
  return true;
}

// Returns only on failure, with the error the search ends on: EACCES from any candidate wins over ENOENT and
// ENOTDIR; any other error replaces what was remembered.
int ExecWithEnvironment(const ChildPlan& plan) {
  int remembered = ENOENT;
  for (std::size_t i = 0; i < plan.candidate_count; ++i) {
    execve(plan.candidates[i], plan.argv, plan.envp);
    const int error_number = errno;
    if (error_number == ENOENT || error_number == ENOTDIR) continue;
    remembered = error_number;
  }
  return remembered;
}

[[noreturn]] void RunChild(const ChildPlan& plan) {
  const int report = plan.startup_write;
  if (!ResetChildSignalState()) ReportChildFailure(report, ChildFailureStage::ResetSignalState, errno);
  if (setsid() < 0) ReportChildFailure(report, ChildFailureStage::CreateSession, errno);
  if (plan.working_directory != nullptr && chdir(plan.working_directory) != 0) {
    ReportChildFailure(report, ChildFailureStage::ChangeDirectory, errno);
  }
  int input = plan.stdin_read;
  if (input < 0) {
    input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (input < 0) ReportChildFailure(report, ChildFailureStage::OpenDevNull, errno);
  }
  if (!DuplicateToStandardStream(input, 0)) ReportChildFailure(report, ChildFailureStage::RedirectStdin, errno);
  if (!DuplicateToStandardStream(plan.stdout_write, 1)) {
    ReportChildFailure(report, ChildFailureStage::RedirectStdout, errno);
  }
  if (!DuplicateToStandardStream(plan.stderr_write, 2)) {
    ReportChildFailure(report, ChildFailureStage::RedirectStderr, errno);
  }
  // The startup pipe's write end stays: it closes by itself on exec, which is how the parent learns of success.
  if (!CloseInheritedDescriptors(report)) ReportChildFailure(report, ChildFailureStage::CloseDescriptors, errno);
  ReportChildFailure(report, ChildFailureStage::ExecuteProgram, ExecWithEnvironment(plan));
}

// Blocking read of the child's 8-byte report. True (with `*message`) when the child did not start.
bool ReadChildFailure(int fd, std::string* message) {
  ChildFailure failure;
  char* data = reinterpret_cast<char*>(&failure);
  std::size_t got = 0;
  while (got < sizeof failure) {
    const ssize_t n = read(fd, data + got, sizeof failure - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      *message = "failed to read child startup status: " + ChildErrorText(errno);
      return true;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got == 0) return false;
  if (got < sizeof failure) {
    *message = "incomplete child startup error";
    return true;
  }
  *message = "child failed to " + ChildFailureStageText(failure.stage) + ": " + ChildErrorText(failure.error_number);
  return true;
}

void ReapChild(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

void Fd::reset(int fd) {
  if (fd_ >= 0 && fd_ != fd) close(fd_);
  fd_ = fd;
}

std::string ChildFailureStageText(int32_t stage) {
  switch (static_cast<ChildFailureStage>(stage)) {
    case ChildFailureStage::ResetSignalState:
      return "reset signal state";
    case ChildFailureStage::CreateSession:
      return "create session";
    case ChildFailureStage::ChangeDirectory:
      return "change directory";
    case ChildFailureStage::OpenDevNull:
      return "open /dev/null";
    case ChildFailureStage::RedirectStdin:
      return "redirect stdin";
    case ChildFailureStage::RedirectStdout:
      return "redirect stdout";
    case ChildFailureStage::RedirectStderr:
      return "redirect stderr";
    case ChildFailureStage::CloseDescriptors:
      return "close inherited descriptors";
    case ChildFailureStage::ExecuteProgram:
      return "execute shell";
  }
  return "start child process";
}

Environment BuildEnvironment(const char* const* parent, const std::vector<std::string>& path_prefix,
                             const std::vector<std::string>& overrides) {
  std::vector<std::string> inherited;
  for (const char* const* entry = parent; entry != nullptr && *entry != nullptr; ++entry) {
    inherited.emplace_back(*entry);
  }
  for (const std::string& entry : overrides) {
    const std::size_t eq = entry.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    const std::string_view name(entry.data(), eq + 1);
    auto same = std::find_if(inherited.begin(), inherited.end(),
                             [&](const std::string& e) { return std::string_view(e).starts_with(name); });
    if (same != inherited.end()) {
      *same = entry;
    } else {
      inherited.push_back(entry);
    }
  }

  Environment env;
  std::string inherited_path;
  for (std::string& entry : inherited) {
    if (entry.starts_with("PATH=")) {
      inherited_path = entry.substr(5);
    } else {
      env.entries.push_back(std::move(entry));
    }
  }
  if (path_prefix.empty()) {
    env.path_value = inherited_path;
  } else {
    for (std::size_t i = 0; i < path_prefix.size(); ++i) {
      if (i > 0) env.path_value += ':';
      env.path_value += path_prefix[i];
    }
    if (!inherited_path.empty()) env.path_value += ":" + inherited_path;
  }
  if (!env.path_value.empty()) env.entries.push_back("PATH=" + env.path_value);
  // Moving the vector later keeps each string where it is, so these pointers stay valid.
  for (std::string& entry : env.entries) env.envp.push_back(entry.data());
  env.envp.push_back(nullptr);
  return env;
}

std::vector<std::string> ProgramCandidates(const std::string& program, const std::string& path_value) {
  if (program.find('/') != std::string::npos) return {program};
  const std::string search = path_value.empty() ? "/bin:/usr/bin" : path_value;
  std::vector<std::string> candidates;
  std::size_t start = 0;
  while (true) {
    const std::size_t colon = search.find(':', start);
    const std::string element = search.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    candidates.push_back(element.empty() ? program : element + "/" + program);
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return candidates;
}

int DecodeWaitStatus(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

ChildProcess::~ChildProcess() { Release(); }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      reaped_(std::exchange(other.reaped_, false)),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)),
      pidfd_(std::move(other.pidfd_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    Release();
    pid_ = std::exchange(other.pid_, -1);
    reaped_ = std::exchange(other.reaped_, false);
    stdin_ = std::move(other.stdin_);
    stdout_ = std::move(other.stdout_);
    stderr_ = std::move(other.stderr_);
    pidfd_ = std::move(other.pidfd_);
  }
  return *this;
}

void ChildProcess::Release() {
  if (pid_ > 0 && !reaped_) {
    SignalGroup(SIGKILL);
    int exit_code = 0;
    if (WaitExited(kReleaseWait, &exit_code)) {
      Reap();
    } else {
      // A process stuck in the kernel ignores even SIGKILL for a while; collect it later rather than block.
      const pid_t pid = pid_;
      try {
        std::thread([pid] { ReapChild(pid); }).detach();
      } catch (const std::system_error&) {
      }
    }
  }
  pid_ = -1;
  reaped_ = false;
  stdin_.reset();
  stdout_.reset();
  stderr_.reset();
  pidfd_.reset();
}

bool ChildProcess::Start(const ChildProcessOptions& options, std::string* error) {
  Release();
  if (options.argv.empty()) {
    *error = "empty argv";
    return false;
  }

  Fd out_read, out_write, err_read, err_write, startup_read, startup_write, in_read, in_write;
  if (!MakePipe(&out_read, &out_write, 0) || !MakePipe(&err_read, &err_write, 0) ||
      !MakePipe(&startup_read, &startup_write, -1) || (options.pipe_stdin && !MakePipe(&in_read, &in_write, 1))) {
    *error = "failed to create capture pipes: " + ChildErrorText(errno);
    return false;
  }

  std::vector<std::string> argv_storage = options.argv;
  std::vector<char*> argv;
  for (std::string& arg : argv_storage) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // Every child carries its scope's marker, and the watchdog that ends it with the engine process runs first.
  EnsureProcessWatchdog();
  std::vector<std::string> overrides = options.environment_overrides;
  overrides.push_back(ProcessScopeEntry(options.scope));
  Environment env = BuildEnvironment(environ, options.path_prefix, overrides);
  const std::vector<std::string> candidates = ProgramCandidates(options.argv.front(), env.path_value);
  std::vector<const char*> candidate_ptrs;
  for (const std::string& candidate : candidates) candidate_ptrs.push_back(candidate.c_str());

  ChildPlan plan;
  plan.argv = argv.data();
  plan.envp = env.envp.data();
  plan.candidates = candidate_ptrs.data();
  plan.candidate_count = candidate_ptrs.size();
  plan.working_directory = options.working_directory.empty() ? nullptr : options.working_directory.c_str();
  plan.stdin_read = in_read.get();
  plan.stdout_write = out_write.get();
  plan.stderr_write = err_write.get();
  plan.startup_write = startup_write.get();

  // No handler of the engine may run in the child before its dispositions are reset.
  sigset_t all, old;
  sigfillset(&all);
  const int mask_rc = pthread_sigmask(SIG_SETMASK, &all, &old);
  if (mask_rc != 0) {
    *error = "failed to block signals before fork: " + ChildErrorText(mask_rc);
    return false;
  }
  const pid_t pid = fork();
  const int fork_errno = errno;
  if (pid == 0) RunChild(plan);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) {
    *error = "fork failed: " + ChildErrorText(fork_errno);
    return false;
  }

  out_write.reset();
  err_write.reset();
  startup_write.reset();
  in_read.reset();
  std::string failure;
  if (ReadChildFailure(startup_read.get(), &failure)) {
    ReapChild(pid);
    *error = failure;
    return false;
  }

  pid_ = pid;
  reaped_ = false;
  stdout_ = std::move(out_read);
  stderr_ = std::move(err_read);
  stdin_ = std::move(in_write);
  pidfd_.reset(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  if (pidfd_.valid()) fcntl(pidfd_.get(), F_SETFD, FD_CLOEXEC);
  return true;
}

bool ChildProcess::stream_open(Stream stream) const { return (stream == Stream::Stdout ? stdout_ : stderr_).valid(); }

ChildProcess::ReadStatus ChildProcess::Read(Stream stream, std::string* sink, std::size_t max_bytes,
                                            std::size_t keep_limit, bool* dropped, int* error_number) {
  Fd& fd = stream == Stream::Stdout ? stdout_ : stderr_;
  if (!fd.valid()) return ReadStatus::EndOfFile;
  std::array<char, kReadChunk> buffer;
  std::size_t total = 0;
  while (total < max_bytes) {
    const ssize_t n = read(fd.get(), buffer.data(), std::min(buffer.size(), max_bytes - total));
    if (n > 0) {
      const auto got = static_cast<std::size_t>(n);
      total += got;
      std::size_t keep = got;
      if (keep_limit > 0) {
        const std::size_t room = sink->size() < keep_limit ? keep_limit - sink->size() : 0;
        if (room < keep) {
          keep = room;
          *dropped = true;
        }
      }
      sink->append(buffer.data(), keep);
      continue;
    }
    if (n == 0) {
      fd.reset();
      return ReadStatus::EndOfFile;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return ReadStatus::WouldBlock;
    *error_number = errno;
    return ReadStatus::Error;
  }
  return ReadStatus::WouldBlock;
}

ssize_t ChildProcess::WriteStdin(std::string_view data) {
  if (!stdin_.valid()) {
    errno = EBADF;
    return -1;
  }
  // A child that closed its input must not take the engine down with SIGPIPE: block it on this thread and
  // swallow the one this write raises.
  sigset_t pipe_set, old;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  sigset_t pending;
  sigpending(&pending);
  const bool already_pending = sigismember(&pending, SIGPIPE) == 1;
  ssize_t n;
  do {
    n = write(stdin_.get(), data.data(), data.size());
  } while (n < 0 && errno == EINTR);
  const int write_errno = errno;
  if (n < 0 && write_errno == EPIPE && !already_pending) {
    const timespec zero{};
    sigtimedwait(&pipe_set, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = write_errno;
  return n;
}

void ChildProcess::CloseStdin() { stdin_.reset(); }

void ChildProcess::WaitForActivity(std::chrono::milliseconds timeout) {
  std::array<pollfd, 3> fds{};
  nfds_t count = 0;
  for (const Fd* fd : {&stdout_, &stderr_}) {
    if (fd->valid()) fds[count++] = pollfd{fd->get(), POLLIN, 0};
  }
  // An exited child's pidfd stays readable; watching it then would spin.
  int ignored = 0;
  if (pidfd_.valid() && !reaped_ && !CheckExited(&ignored)) fds[count++] = pollfd{pidfd_.get(), POLLIN, 0};
  poll(fds.data(), count, static_cast<int>(std::max<std::chrono::milliseconds::rep>(timeout.count(), 0)));
}

bool ChildProcess::CheckExited(int* exit_code) {
  if (pid_ <= 0 || reaped_) {
    *exit_code = -1;
    return true;
  }
  siginfo_t info{};
  while (true) {
    info.si_pid = 0;
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0) break;
    if (errno == EINTR) continue;
    // Someone else collected it: the number may already belong to another process.
    reaped_ = true;
    *exit_code = -1;
    return true;
  }
  if (info.si_pid == 0) return false;
  switch (info.si_code) {
    case CLD_EXITED:
      *exit_code = info.si_status;
      break;
    case CLD_KILLED:
    case CLD_DUMPED:
      *exit_code = 128 + info.si_status;
      break;
    default:
      *exit_code = -1;
      break;
  }
  return true;
}

bool ChildProcess::WaitExited(std::chrono::milliseconds timeout, int* exit_code) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (CheckExited(exit_code)) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    const auto slice = std::min<std::chrono::steady_clock::duration>(kExitPollInterval, deadline - now);
    const auto slice_ms = std::chrono::ceil<std::chrono::milliseconds>(slice);
    if (pidfd_.valid()) {
      pollfd fd{pidfd_.get(), POLLIN, 0};
      poll(&fd, 1, static_cast<int>(slice_ms.count()));
    } else {
      std::this_thread::sleep_for(slice_ms);
    }
  }
}

void ChildProcess::Reap() {
  if (pid_ <= 0 || reaped_) return;
  ReapChild(pid_);
  reaped_ = true;
  pidfd_.reset();
}

bool ChildProcess::SignalGroup(int signal) {
  if (pid_ <= 0 || reaped_) return false;
  return kill(-pid_, signal) == 0;
}

}  // namespace borvik
