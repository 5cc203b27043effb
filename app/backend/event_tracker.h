#pragma once

// What the login, update and root flows need of event tracking: usage events and system exceptions, queued
// and reported in batches by the tracking service, and a flush before the application ends.

#include <exception>

#include <QString>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace dorvane {

// Error levels of system exceptions.
inline constexpr char16_t kLevelFatal[] = u"致命";
inline constexpr char16_t kLevelError[] = u"错误";
inline constexpr char16_t kLevelWarning[] = u"警告";

class EventTracker {
 public:
  virtual ~EventTracker() = default;

  virtual void track(QString eventId, nlohmann::ordered_json properties = nlohmann::ordered_json::object()) = 0;
  // Also writes the client log line; a cause that is a failed backend call is not tracked again.
  virtual void trackSystemException(QString level, QString message, QString exceptionType,
                                    std::exception_ptr cause = nullptr) = 0;
  virtual QCoro::Task<void> flush() = 0;

  // The same, recording the page the event belongs to (trackers without pages drop it).
  virtual void trackOnPage(QString eventId, QString pageName, nlohmann::ordered_json properties) {
    (void)pageName;
    track(std::move(eventId), std::move(properties));
  }
  // A page the user opened: "$$_page_start" with the page's name; a blank name records nothing.
  virtual void trackPage(QString pageName) {
    const QString name = pageName.trimmed();
    if (!name.isEmpty()) trackOnPage(QStringLiteral("$$_page_start"), name, nlohmann::ordered_json::object());
  }
  virtual void trackSystemExceptionOnPage(QString level, QString message, QString exceptionType, QString pageName,
                                          std::exception_ptr cause = nullptr) {
    (void)pageName;
    trackSystemException(std::move(level), std::move(message), std::move(exceptionType), std::move(cause));
  }
};

}  // namespace dorvane
