/*
 * Redirects the global application log into a list guarded by a mutex, so lines may come from
 * other threads while a test reads them.
 */
#include "testing/log_capture.h"

#include "backend/app_logger.h"

namespace dorvane::testing {

struct LogCapture::Shared {
  mutable std::mutex mutex;
  QStringList lines;
};

LogCapture::LogCapture(const QString& directory, Clock& clock) : shared_(std::make_shared<Shared>()) {
  // The callback shares ownership of the list and mutex, so a call still running when the capture
  // is destroyed has valid memory.
  AppLogger::configure({directory, &clock, [shared = shared_](const QString& line) {
                          std::lock_guard lock(shared->mutex);
                          shared->lines << line;
                        }});
}

LogCapture::~LogCapture() {
  // Later lines (from other tests' leftovers) go nowhere; the file is closed.
  AppLogger::configure({QString(), &systemClock(), [](const QString&) {}, false});
}

QStringList LogCapture::lines() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->lines;
}

void LogCapture::clear() {
  std::lock_guard lock(shared_->mutex);
  shared_->lines.clear();
}

}  // namespace dorvane::testing
