#pragma once

// Usage events and system faults, reported to the backend in batches: at most 15 events a request, sent 5 s
// after the first event of a quiet period or at once when 15 are queued; one report in flight at a time, in
// queue order. A batch whose report fails is dropped (logged with its size). The queue lives in memory only.
//
// Faults also become a "[SystemException]" line in the application log.
#include <deque>
#include <exception>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include "backend/json_text.h"
#include "backend/tracking_event.h"
#include "common/clock.h"
#include "common/completion.h"

namespace dorvane {

class Request;
class TrackingDeviceId;
class TrackingSystemProperty;

// Error levels of system exceptions.
inline constexpr char kErrorLevelFatal[] = "致命";
inline constexpr char kErrorLevelError[] = "错误";
inline constexpr char kErrorLevelWarning[] = "警告";

class TrackingService : public QObject {
  Q_OBJECT

 public:
  static constexpr int kBatchSize = 15;
  static constexpr std::chrono::milliseconds kBatchDelay{5000};

  TrackingService(Request& request, TrackingDeviceId& deviceId, TrackingSystemProperty& systemProperty, Clock& clock,
                  QObject* parent = nullptr);
  ~TrackingService() override;

  // Queues an event (a blank id is ignored). `properties`: an object, copied now; null for none.
  void track(const QString& eventId, std::optional<QString> pageName = std::nullopt, Json properties = nullptr);
  // "$$_page_start" with the trimmed page name; a blank name is ignored.
  void trackPage(const QString& pageName);
  // Sends everything queued; completes when it has gone (or been dropped). Never throws.
  QCoro::Task<void> flush();

  // A fault of the application: logged, and tracked unless its cause is a failed backend call (those are
  // tracked as API errors by the request client). Nothing happens when the level or the type is blank.
  void trackSystemException(const QString& errorLevel, std::optional<QString> message, const QString& exceptionType,
                            std::optional<QString> pageName = std::nullopt, std::exception_ptr cause = nullptr,
                            const QString& stackTrace = QString());
  // A failed backend call (only the request client calls this).
  void trackSystemApiError(const QString& apiName, std::exception_ptr cause, std::optional<QString> code,
                           const QString& message, int httpStatus, const QString& stackTrace = QString());

  int queuedCount() const { return static_cast<int>(queue_.size()); }
  // The events waiting to be sent, oldest first.
  const std::deque<TrackingEvent>& queuedEvents() const { return queue_; }

  // `text` cut to its first 1000 code points.
  static QString truncateChars(const QString& text);

 private:
  QCoro::Task<void> drainQueue();
  QCoro::Task<void> flushOnce();
  static void writeSystemExceptionClientLog(const QString& exceptionType, const QString& errorLevel,
                                            const std::optional<QString>& detail, std::exception_ptr cause,
                                            const QString& stackTrace);

  Request& request_;
  TrackingDeviceId& deviceId_;
  TrackingSystemProperty& systemProperty_;
  Clock& clock_;
  std::deque<TrackingEvent> queue_;
  std::unique_ptr<AppTimer> batchTimer_;
  std::optional<Completion<void>> flushing_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace dorvane
