#pragma once

#include <vector>

#include <QString>
#include <QStringList>

#include "backend/app_log.h"

namespace dorvane::testing {

// Keeps the lines written to the application log, each as "LEVEL message".
class RecordingAppLog final : public AppLog {
 public:
  void info(const QString& message) override { lines.append(QStringLiteral("INFO ") + message); }
  void warning(const QString& message, std::exception_ptr) override {
    lines.append(QStringLiteral("WARNING ") + message);
  }
  void error(const QString& message, std::exception_ptr) override { lines.append(QStringLiteral("ERROR ") + message); }

  bool contains(const QString& line) const { return lines.contains(line); }
  // Lines that start with `prefix`.
  QStringList startingWith(const QString& prefix) const {
    QStringList found;
    for (const QString& line : lines) {
      if (line.startsWith(prefix)) found.append(line);
    }
    return found;
  }

  QStringList lines;
};

}  // namespace dorvane::testing
