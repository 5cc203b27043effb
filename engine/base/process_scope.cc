#include "base/process_scope.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>

namespace borvik {
namespace {

constexpr std::string_view kMarkerStem = "BORVIK_PROCESS_SCOPE_";
// Rounds of one sweep: each round catches what the previous one's victims forked before they died.
constexpr int kSweepRounds = 50;
// Distinct processes one sweep remembers having signalled; beyond that a process may be counted twice.
constexpr std::size_t kRememberedKills = 2048;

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
  static const std::string name = std::string(kMarkerStem) + RandomHex(16);
  return name;
}

// From here to the end of the namespace: only system calls on memory prepared beforehand, no allocation and no
// locks, since the watchdog runs this in a forked copy of a multi-threaded process.

struct Prefix {
  const char* text;
  std::size_t size;
};

bool IsDigits(const char* text) {
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return false;
  }
  return true;
}

pid_t ParsePid(const char* text) {
  long value = 0;
  for (; *text != '\0'; ++text) {
    value = value * 10 + (*text - '0');
    if (value > 0x3fffffff) return -1;
  }
  return static_cast<pid_t>(value);
}

// Whether some entry of /proc/<pid>/environ begins with `prefix`. Unreadable (another user's process, a
// zombie, a process that is gone) counts as no.
bool EnvironmentCarries(int proc, const char* pid_text, const Prefix& prefix) {
  char path[64];
  const std::size_t length = std::strlen(pid_text);
  if (length + sizeof("/environ") > sizeof path) return false;
  std::memcpy(path, pid_text, length);
  std::memcpy(path + length, "/environ", sizeof("/environ"));
  const int fd = openat(proc, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[4096];
  std::size_t matched = 0;
  bool comparing = true;
  bool found = false;
  while (!found) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n && !found; ++i) {
      const char c = buffer[i];
      if (c == '\0') {
        matched = 0;
        comparing = true;
      } else if (comparing) {
        if (c == prefix.text[matched]) {
          found = ++matched == prefix.size;
        } else {
          comparing = false;
        }
      }
    }
  }
  close(fd);
  return found;
}

// SIGKILL for the process now holding `pid`, after making sure through a process descriptor that it is still
// the one whose environment was read: a number freed and given to a stranger in between is never signalled.
bool KillMarked(int proc, const char* pid_text, pid_t pid, const Prefix& prefix) {
#if defined(SYS_pidfd_open) && defined(SYS_pidfd_send_signal)
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    bool sent = false;
    pollfd ended{pidfd, POLLIN, 0};
    if (EnvironmentCarries(proc, pid_text, prefix) && poll(&ended, 1, 0) == 0) {
      sent = syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0) == 0;
    }
    close(pidfd);
    return sent;
  }
  if (errno != ENOSYS) return false;
#endif
  return kill(pid, SIGKILL) == 0;
}

struct KillLog {
  pid_t pids[kRememberedKills];
  std::size_t count = 0;

  bool Contains(pid_t pid) const {
    for (std::size_t i = 0; i < count; ++i) {
      if (pids[i] == pid) return true;
    }
    return false;
  }
  void Add(pid_t pid) {
    if (count < kRememberedKills) pids[count++] = pid;
  }
};

// One look through /proc; returns how many processes not signalled before were signalled now.
std::size_t SweepOnce(const Prefix& prefix, pid_t spared, KillLog& log) {
  const int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0) return 0;
  std::size_t signalled = 0;
  alignas(8) char buffer[8192];
  while (true) {
    const long n = syscall(SYS_getdents64, proc, buffer, sizeof buffer);
    if (n <= 0) break;
    for (long offset = 0; offset < n;) {
      // linux_dirent64: inode (8 bytes), offset (8), record length (2), type (1), then the name.
      unsigned short record = 0;
      std::memcpy(&record, buffer + offset + 16, sizeof record);
      const char* name = buffer + offset + 19;
      offset += record;
      if (record == 0) break;
      if (!IsDigits(name)) continue;
      const pid_t pid = ParsePid(name);
      if (pid <= 0 || pid == spared) continue;
      if (!EnvironmentCarries(proc, name, prefix)) continue;
      if (KillMarked(proc, name, pid, prefix) && !log.Contains(pid)) {
        log.Add(pid);
        ++signalled;
      }
    }
  }
  close(proc);
  return signalled;
}

std::size_t Sweep(const Prefix& prefix, pid_t spared) {
  KillLog log;
  std::size_t total = 0;
  for (int round = 0; round < kSweepRounds; ++round) {
    const std::size_t signalled = SweepOnce(prefix, spared, log);
    total += signalled;
    if (signalled == 0) break;
    // Give the victims a moment to die, so the next look sees only what they forked meanwhile.
    const timespec pause{0, 2 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  return total;
}

[[noreturn]] void RunWatchdog(int lifeline, Prefix prefix) {
  for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
  // Signals meant for the engine's terminal or pipes must not end the watchdog before it has done its work.
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU}) signal(sig, SIG_IGN);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  setsid();
#ifdef __linux__
  prctl(PR_SET_NAME, "borvik-watchdog", 0, 0, 0);
#endif
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) {
    for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
  }
  // Nothing of the engine is held open here but the lifeline: no pipe of anyone waits for this process.
  if (lifeline > 3) close_range(3, static_cast<unsigned>(lifeline - 1), 0);
  close_range(static_cast<unsigned>(lifeline + 1), ~0U, 0);

  char byte;
  while (true) {
    const ssize_t n = read(lifeline, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // end of file: every copy of the write end is closed, the engine process is gone
  }
  Sweep(prefix, getpid());
  _exit(0);
}

void StartWatchdog() {
  // Prepared before the fork: the watchdog allocates nothing.
  static const std::string prefix_text = MarkerName() + "=";
  const Prefix prefix{prefix_text.c_str(), prefix_text.size()};

  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return;
  // Above the standard streams, where the watchdog's own clean-up keeps it.
  for (int& end : ends) {
    if (end <= 2) {
      const int lifted = fcntl(end, F_DUPFD_CLOEXEC, 3);
      close(end);
      end = lifted;
    }
  }
  if (ends[0] < 0 || ends[1] < 0) {
    if (ends[0] >= 0) close(ends[0]);
    if (ends[1] >= 0) close(ends[1]);
    return;
  }
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  // Forked twice, so that the watchdog is nobody's child in the engine process: the host never finds an extra
  // child of its own, nor a zombie to collect when the watchdog ends.
  const pid_t middle = fork();
  if (middle == 0) {
    close(ends[1]);
    const pid_t watchdog = fork();
    if (watchdog == 0) RunWatchdog(ends[0], prefix);
    _exit(watchdog < 0 ? 1 : 0);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  close(ends[0]);
  int status = 0;
  bool started = false;
  if (middle > 0) {
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    started = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  // The write end stays open for the rest of the process's life: its closing, by the kernel at the process's
  // end, is what the watchdog waits for. Without a watchdog it is of no use.
  if (!started) close(ends[1]);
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

void EnsureProcessWatchdog() {
  g_child_started = true;
  static std::once_flag once;
  std::call_once(once, StartWatchdog);
}

std::size_t EndProcessScope(std::string_view scope) {
  if (!g_child_started.load()) return 0;
  std::string prefix = MarkerName() + "=";
  if (!scope.empty()) prefix.append(scope).append("/");
  return Sweep(Prefix{prefix.c_str(), prefix.size()}, getpid());
}

}  // namespace borvik
