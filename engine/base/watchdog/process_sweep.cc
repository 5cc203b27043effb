#include "base/watchdog/process_sweep.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace borvik {
namespace {

// Rounds of one sweep: each round catches what the previous one's victims forked before they died.
constexpr int kSweepRounds = 50;
// Distinct processes one sweep remembers having signalled; beyond that a process may be counted twice.
constexpr std::size_t kRememberedKills = 2048;

bool IsSweepPidName(const char* text) {
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return false;
  }
  return true;
}

pid_t ParseSweepPid(const char* text) {
  long value = 0;
  for (; *text != '\0'; ++text) {
    value = value * 10 + (*text - '0');
    if (value > 0x3fffffff) return -1;
  }
  return static_cast<pid_t>(value);
}

// Whether some entry of /proc/<pid>/environ begins with `prefix`. Unreadable (another user's process, a
// zombie, a process that is gone) counts as no.
bool EnvironmentCarries(int proc, const char* pid_text, const MarkerPrefix& prefix) {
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
bool KillMarked(int proc, const char* pid_text, pid_t pid, const MarkerPrefix& prefix) {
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
std::size_t SweepOnce(const MarkerPrefix& prefix, pid_t spared, KillLog& log) {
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
      if (!IsSweepPidName(name)) continue;
      const pid_t pid = ParseSweepPid(name);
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

}  // namespace

std::size_t SweepMarkedProcesses(MarkerPrefix prefix, pid_t spared) {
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

}  // namespace borvik
