#pragma once

// What the application's benchmarks share: the GUI thread's CPU clock, the process's resident memory, history
// lines shaped as the engine returns them, waiting on the event loop, and running under a virtual X server.
#include <time.h>
#include <unistd.h>

#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace dorvane::bench {

// CPU time the calling thread has used.
inline std::chrono::nanoseconds threadCpuTime() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The process's resident memory in MiB (VmRSS).
inline double residentMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  }
  return 0;
}

// One line of a session's history: `type` "user" or "assistant", `content` a text or a list of blocks.
inline QVariantMap historyLine(const QString& type, const QString& uuid, const QString& sessionId,
                               const QString& timestamp, const QVariant& content) {
  return {{QStringLiteral("type"), type},
          {QStringLiteral("uuid"), uuid},
          {QStringLiteral("sessionId"), sessionId},
          {QStringLiteral("timestamp"), timestamp},
          {QStringLiteral("message"), QVariantMap{{QStringLiteral("role"), type}, {QStringLiteral("content"), content}}}};
}

// A plain conversation of `entries` lines, user messages and text replies in turn; `text(i, user)` words line i.
template <typename TextOf>
QList<QVariantMap> alternatingHistory(const QString& sessionId, int entries, TextOf text) {
  QList<QVariantMap> lines;
  for (int i = 0; i < entries; ++i) {
    const bool user = i % 2 == 0;
    const QString words = text(i, user);
    const QVariant content =
        user ? QVariant(words)
             : QVariant(QVariantList{QVariantMap{{QStringLiteral("type"), QStringLiteral("text")},
                                                 {QStringLiteral("text"), words}}});
    lines.append(historyLine(user ? QStringLiteral("user") : QStringLiteral("assistant"),
                             QStringLiteral("%1-line-%2").arg(sessionId).arg(i), sessionId,
                             QStringLiteral("2026-01-05T09:00:00.000Z"), content));
  }
  return lines;
}

// Runs the event loop, asleep while nothing happens, until `done` holds (looked at every 5 ms) or `bound` has
// passed; whether `done` held.
inline bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  if (done()) return true;
  QEventLoop loop;
  QTimer check;
  check.setInterval(5);
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  QTimer::singleShot(bound, &loop, &QEventLoop::quit);
  check.start();
  loop.exec();
  return done();
}

// The longest stall of the GUI thread while it runs: the largest gap between the ticks of a 5 ms timer, less the
// interval. With `report` set, each gap over 100 ms is written to stderr as it happens.
class GuiStallWatch : public QObject {
 public:
  explicit GuiStallWatch(bool report = false) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kInterval);
    connect(&timer_, &QTimer::timeout, this, [this, report] {
      const auto now = std::chrono::steady_clock::now();
      const auto gap = std::chrono::duration_cast<std::chrono::nanoseconds>(now - last_) - kInterval;
      if (report && gap > std::chrono::milliseconds(100)) {
        std::fprintf(stderr, "stall %.0f ms, %.0f ms after the start\n", ms(gap), ms(last_ - started_));
      }
      longest_ = std::max(longest_, gap);
      last_ = now;
    });
  }
  void start() {
    longest_ = {};
    started_ = last_ = std::chrono::steady_clock::now();
    timer_.start();
  }
  // The longest stall in ms.
  double stop() {
    timer_.stop();
    return ms(longest_);
  }

 private:
  static double ms(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }
  static constexpr std::chrono::milliseconds kInterval{5};
  QTimer timer_;
  std::chrono::steady_clock::time_point started_, last_;
  std::chrono::nanoseconds longest_{};
};

// Runs the program again under a virtual X server of its own, with "--inside-display" before its own arguments,
// so that every run draws into the same kind of window whatever display the caller has. Returns only on failure.
inline int underVirtualDisplay(int argc, char** argv) {
  static char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return std::perror("readlink"), 1;
  self[length] = '\0';
  std::vector<char*> args{const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                          const_cast<char*>("-screen 0 1920x1080x24 -nolisten tcp"), self,
                          const_cast<char*>("--inside-display")};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  execvp(args[0], args.data());
  std::perror("xvfb-run");
  return 1;
}

}  // namespace dorvane::bench
