#include "base/process_scope.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <random>

#include "base/watchdog/process_sweep.h"

extern char** environ;

namespace borvik {
namespace {

constexpr char kWatchdogProgramName[] = "borvik-watchdog";

std::atomic<bool> g_child_started{false};

std::string RandomHex(std::size_t digits) {
  std::random_device device;
  std::string text;
  static constexpr char kHex[] = "0123456789abcdef";
  while (text.size() < digits) {
    uint32_t bits = device();
    for (int i = 0; i < 8 && text.size() < digits; ++i, bits >>= 4) text.push_back(kHex[bits & 0xf]);
  }
  return text;
}

// "BORVIK_PROCESS_SCOPE_<token>": one name per engine process, so that engines nested in each other's children
// each keep their own marker.
const std::string& MarkerName() {
  static const std::string name = std::string(kProcessScopeMarkerStem) + RandomHex(16);
  return name;
}

// The file the engine's code was loaded from: the shared library's path as the loader found it, or, when the
// engine is linked into the program itself (whose loader name is empty), the program's own file.
std::string EngineImagePath() {
  Dl_info info{};
  link_map* image = nullptr;
  if (dladdr1(reinterpret_cast<void*>(&ProcessWatchdogProgram), &info, reinterpret_cast<void**>(&image),
              RTLD_DL_LINKMAP) != 0 &&
      image != nullptr && image->l_name != nullptr && image->l_name[0] != '\0') {
    return image->l_name;
  }
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

// Closes the descriptors it holds; release() keeps one open past the end.
class WatchdogDescriptors {
 public:
  WatchdogDescriptors() = default;
  ~WatchdogDescriptors() {
    for (int fd : {lifeline_read, lifeline_write, null}) {
      if (fd >= 0) close(fd);
    }
  }
  WatchdogDescriptors(const WatchdogDescriptors&) = delete;
  WatchdogDescriptors& operator=(const WatchdogDescriptors&) = delete;

  int lifeline_read = -1;
  int lifeline_write = -1;
  int null = -1;
};

// `fd` moved above the standard streams (closing the original), so that the watchdog's redirections never
// overwrite one descriptor with another; -1 when that fails.
int LiftWatchdogDescriptor(int fd) {
  if (fd < 0 || fd > 2) return fd;
  const int lifted = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  return lifted;
}

// The spawn attributes of the watchdog: a session of its own, its signals at their defaults and none blocked,
// whatever the engine's handlers and the calling thread's mask are. The signals the watchdog ignores are left
// alone here: it ignores them itself as it starts.
int PrepareWatchdogAttributes(posix_spawnattr_t* attr) {
  sigset_t defaulted;
  sigemptyset(&defaulted);
  for (int sig = 1; sig <= 31; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) sigaddset(&defaulted, sig);
  }
  for (const int sig : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU}) sigdelset(&defaulted, sig);
  sigset_t unblocked;
  sigemptyset(&unblocked);
  if (const int rc = posix_spawnattr_setsigdefault(attr, &defaulted); rc != 0) return rc;
  if (const int rc = posix_spawnattr_setsigmask(attr, &unblocked); rc != 0) return rc;
  return posix_spawnattr_setflags(attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);
}

// Standard input on the lifeline's read end, output and errors on /dev/null, nothing else of the engine open.
int PrepareWatchdogFiles(posix_spawn_file_actions_t* actions, const WatchdogDescriptors& fds) {
  if (const int rc = posix_spawn_file_actions_adddup2(actions, fds.lifeline_read, 0); rc != 0) return rc;
  if (const int rc = posix_spawn_file_actions_adddup2(actions, fds.null, 1); rc != 0) return rc;
  if (const int rc = posix_spawn_file_actions_adddup2(actions, fds.null, 2); rc != 0) return rc;
  return posix_spawn_file_actions_addclosefrom_np(actions, 3);
}

// Starts `program` as this engine process's watchdog and collects its first process, which exits as soon as
// the watchdog proper has forked from it. Empty on success, otherwise why it did not start.
std::string StartWatchdog(const std::string& program) {
  if (program.empty()) return "the folder of the engine's own file is unknown";
  WatchdogDescriptors fds;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return std::string("cannot make its pipe: ") + std::strerror(errno);
  fds.lifeline_read = LiftWatchdogDescriptor(ends[0]);
  fds.lifeline_write = LiftWatchdogDescriptor(ends[1]);
  fds.null = LiftWatchdogDescriptor(open("/dev/null", O_RDWR | O_CLOEXEC));
  if (fds.lifeline_read < 0 || fds.lifeline_write < 0 || fds.null < 0) {
    return std::string("cannot prepare its descriptors: ") + std::strerror(errno);
  }

  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  if (const int rc = posix_spawnattr_init(&attr); rc != 0) return std::string("cannot prepare: ") + std::strerror(rc);
  if (const int rc = posix_spawn_file_actions_init(&actions); rc != 0) {
    posix_spawnattr_destroy(&attr);
    return std::string("cannot prepare: ") + std::strerror(rc);
  }
  int error_number = PrepareWatchdogAttributes(&attr);
  if (error_number == 0) error_number = PrepareWatchdogFiles(&actions, fds);
  std::string prefix = MarkerName() + "=";
  std::string path = program;
  char* argv[] = {path.data(), prefix.data(), nullptr};
  pid_t pid = -1;
  const bool prepared = error_number == 0;
  if (prepared) error_number = posix_spawn(&pid, path.c_str(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (error_number != 0) {
    return std::string(prepared ? "cannot start " + program + ": " : "cannot prepare: ") +
           std::strerror(error_number);
  }

  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) {
    return program + " ended at its start, killed by signal " + std::to_string(WTERMSIG(status));
  }
  if (WEXITSTATUS(status) != 0) {
    return program + " ended at its start with status " + std::to_string(WEXITSTATUS(status));
  }
  // The write end stays open for the rest of the process's life: its closing, by the kernel at the process's
  // end, is what the watchdog waits for.
  fds.lifeline_write = -1;
  return {};
}

}  // namespace

std::string ProcessScopeEntry(std::string_view scope) {
  return MarkerName() + "=" + std::string(scope) + "/";
}

std::string JoinProcessScope(std::string_view outer, std::string_view inner) {
  std::string joined(outer);
  joined += '/';
  for (const char c : inner) joined += c == '/' ? '_' : c;
  return joined;
}

std::string NewProcessScopeName() { return RandomHex(16); }

std::string ProcessWatchdogProgram() {
  // Only an absolute path: a folder relative to wherever the process happens to be could hold anything.
  const std::string image = EngineImagePath();
  if (!image.starts_with('/')) return {};
  return image.substr(0, image.rfind('/') + 1) + kWatchdogProgramName;
}

void EnsureProcessWatchdog() {
  g_child_started = true;
  static std::once_flag once;
  std::call_once(once, [] { EnsureProcessWatchdog(ProcessWatchdogProgram()); });
}

void EnsureProcessWatchdog(const std::string& program) {
  g_child_started = true;
  static std::once_flag once;
  std::call_once(once, [&] {
    if (const std::string failure = StartWatchdog(program); !failure.empty()) {
      spdlog::warn("No process watchdog: {}. Programs this engine process starts outlive it if it is killed.",
                   failure);
    }
  });
}

std::size_t EndProcessScope(std::string_view scope) {
  if (!g_child_started.load()) return 0;
  std::string prefix = MarkerName() + "=";
  if (!scope.empty()) prefix.append(scope).append("/");
  return SweepMarkedProcesses(MarkerPrefix{prefix.c_str(), prefix.size()}, getpid());
}

}  // namespace borvik
