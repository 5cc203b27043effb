#pragma once

// What the application's benchmarks share: the GUI thread's CPU clock, the process's resident memory, and
// history lines shaped as the engine returns them.
#include <time.h>

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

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

}  // namespace dorvane::bench
