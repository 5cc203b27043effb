#include "base/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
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

// "child failed to <stage>: <error>", the message every caller shows for a child that did not start.
std::string ChildStartFailureText(ChildFailureStage stage, int error_number) {
  return "child failed to " + ChildFailureStageText(static_cast<int32_t>(stage)) + ": " + ChildErrorText(error_number);
}

// What chdir into `directory` would meet, checked in the engine: posix_spawn gives one error number for
// whichever of its steps failed, so a bad working directory is found here to be reported as such. 0 when usable.
int ChildWorkingDirectoryError(const std::string& directory) {
  struct stat info {};
  if (stat(directory.c_str(), &info) != 0) return errno;
  if (!S_ISDIR(info.st_mode)) return ENOTDIR;
  if (faccessat(AT_FDCWD, directory.c_str(), X_OK, AT_EACCESS) != 0) return errno;
  return 0;
}

// Adds `sig` to `set` bit by bit: signal n is bit n - 1 of the set's words.
void AddLibrarySignal(sigset_t* set, int sig) {
  constexpr int kBitsPerWord = 8 * sizeof(unsigned long);
  static_assert(sizeof(sigset_t) % sizeof(unsigned long) == 0);
  auto* words = reinterpret_cast<unsigned long*>(set);
  words[(sig - 1) / kBitsPerWord] |= 1UL << ((sig - 1) % kBitsPerWord);
}

// The spawn attributes: a new session (and so a new process group), every signal that can be defaulted at its
// default and none blocked, whatever the engine's handlers and the starting thread's mask are.
class ChildSpawnAttributes {
 public:
  ChildSpawnAttributes() : init_error_(posix_spawnattr_init(&attr_)) {}
  ~ChildSpawnAttributes() {
    if (init_error_ == 0) posix_spawnattr_destroy(&attr_);
  }
  ChildSpawnAttributes(const ChildSpawnAttributes&) = delete;
  ChildSpawnAttributes& operator=(const ChildSpawnAttributes&) = delete;

  // 0 or the error number of the first step that failed.
  int Prepare() {
    if (init_error_ != 0) return init_error_;
    sigset_t defaulted;
    sigemptyset(&defaulted);
    for (int sig = 1; sig <= 31; ++sig) {
      if (sig != SIGKILL && sig != SIGSTOP) sigaddset(&defaulted, sig);
    }
    // The C library keeps its own signals (32 up to SIGRTMIN) out of sigaddset, and its posix_spawn leaves
    // those it is not asked to default ignored in the child, which exec keeps and every program below inherits.
    // Named in the kernel's layout of the set, which sigset_t follows, they are at their default too. Nothing
    // sends them to the child before exec: they go to this process's threads, by thread id.
    for (int sig = 32; sig < SIGRTMIN; ++sig) AddLibrarySignal(&defaulted, sig);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    if (const int rc = posix_spawnattr_setsigdefault(&attr_, &defaulted); rc != 0) return rc;
    if (const int rc = posix_spawnattr_setsigmask(&attr_, &unblocked); rc != 0) return rc;
    return posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);
  }
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_{};
  int init_error_;
};

// The steps the child takes before exec: change directory, standard streams onto the given descriptors, every
// other descriptor closed. The descriptors are above 2 (LiftAboveStandardStreams), so no dup2 is onto itself
// and none of them is overwritten before it is used.
class ChildSpawnFileActions {
 public:
  ChildSpawnFileActions() : init_error_(posix_spawn_file_actions_init(&actions_)) {}
  ~ChildSpawnFileActions() {
    if (init_error_ == 0) posix_spawn_file_actions_destroy(&actions_);
  }
  ChildSpawnFileActions(const ChildSpawnFileActions&) = delete;
  ChildSpawnFileActions& operator=(const ChildSpawnFileActions&) = delete;

  // 0 or the error number of the first step that failed. `working_directory` null: stay where the engine is.
  int Prepare(const char* working_directory, int input, int output, int error_output) {
    if (init_error_ != 0) return init_error_;
    if (working_directory != nullptr) {
      if (const int rc = posix_spawn_file_actions_addchdir_np(&actions_, working_directory); rc != 0) return rc;
    }
    if (const int rc = posix_spawn_file_actions_adddup2(&actions_, input, 0); rc != 0) return rc;
    if (const int rc = posix_spawn_file_actions_adddup2(&actions_, output, 1); rc != 0) return rc;
    if (const int rc = posix_spawn_file_actions_adddup2(&actions_, error_output, 2); rc != 0) return rc;
    return posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
  }
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  int init_error_;
};

// Tries the candidates in order until one starts. The error the search ends on: EACCES from any candidate wins
// over ENOENT and ENOTDIR, which go on to the next candidate; any other error replaces what was remembered.
int SpawnFirstCandidate(const std::vector<std::string>& candidates, const ChildSpawnFileActions& actions,
                        const ChildSpawnAttributes& attributes, char* const* argv, char* const* envp, pid_t* pid) {
  int remembered = ENOENT;
  for (const std::string& candidate : candidates) {
    const int error_number = posix_spawn(pid, candidate.c_str(), actions.get(), attributes.get(), argv, envp);
    if (error_number == 0) return 0;
    if (error_number == ENOENT || error_number == ENOTDIR) continue;
    remembered = error_number;
  }
  return remembered;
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
    case ChildFailureStage::ChangeDirectory:
      return "change directory";
    case ChildFailureStage::OpenDevNull:
      return "open /dev/null";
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

bool ChildProcess::Start(const ChildProcessOptions& options, std::string* error, int* error_number) {
  Release();
  int ignored = 0;
  int& failed_with = error_number != nullptr ? *error_number : ignored;
  failed_with = 0;
  if (options.argv.empty()) {
    *error = "empty argv";
    return false;
  }

  Fd out_read, out_write, err_read, err_write, in_read, in_write;
  if (!MakePipe(&out_read, &out_write, 0) || !MakePipe(&err_read, &err_write, 0) ||
      (options.pipe_stdin && !MakePipe(&in_read, &in_write, 1))) {
    failed_with = errno;
    *error = "failed to create capture pipes: " + ChildErrorText(failed_with);
    return false;
  }
  if (!options.pipe_stdin) {
    in_read.reset(open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!in_read.valid() || !LiftAboveStandardStreams(&in_read)) {
      failed_with = errno;
      *error = ChildStartFailureText(ChildFailureStage::OpenDevNull, failed_with);
      return false;
    }
  }

  const char* working_directory = options.working_directory.empty() ? nullptr : options.working_directory.c_str();
  if (working_directory != nullptr) {
    if (const int dir_error = ChildWorkingDirectoryError(options.working_directory); dir_error != 0) {
      failed_with = dir_error;
      *error = ChildStartFailureText(ChildFailureStage::ChangeDirectory, dir_error);
      return false;
    }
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

  // posix_spawn shares the engine's memory with the child until exec instead of copying it as fork would: the
  // engine may be a large process with many threads, and a fork would leave every page it writes afterwards to
  // a copy-on-write fault.
  ChildSpawnAttributes attributes;
  ChildSpawnFileActions actions;
  int prepare_error = attributes.Prepare();
  if (prepare_error == 0) {
    prepare_error = actions.Prepare(working_directory, in_read.get(), out_write.get(), err_write.get());
  }
  if (prepare_error != 0) {
    failed_with = prepare_error;
    *error = "failed to prepare the child's start: " + ChildErrorText(prepare_error);
    return false;
  }
  pid_t pid = -1;
  if (const int spawn_error = SpawnFirstCandidate(candidates, actions, attributes, argv.data(), env.envp.data(), &pid);
      spawn_error != 0) {
    // A failed child has been collected by posix_spawn. The directory, checked above, may have gone since.
    const int dir_error = working_directory != nullptr ? ChildWorkingDirectoryError(options.working_directory) : 0;
    failed_with = dir_error != 0 ? dir_error : spawn_error;
    *error = dir_error != 0 ? ChildStartFailureText(ChildFailureStage::ChangeDirectory, dir_error)
                            : ChildStartFailureText(ChildFailureStage::ExecuteProgram, spawn_error);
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
