#pragma once

// Points the application log at a test: every printed line is kept (and the log file goes to `directory`) until
// the capture ends, when the log prints nowhere again.
#include <mutex>

#include <QString>
#include <QStringList>

#include "common/clock.h"

namespace dorvane::testing {

class LogCapture {
 public:
  LogCapture(const QString& directory, Clock& clock);
  ~LogCapture();

  QStringList lines() const;
  QString text() const { return lines().join(u'\n'); }
  bool contains(const QString& fragment) const { return text().contains(fragment); }
  void clear();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace dorvane::testing
