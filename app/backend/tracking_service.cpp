/*
 * Collects events in memory and posts them in batches, started by a count, a timer or a direct
 * flush(). track() fills queue_; flush() lets one drainQueue() run at a time, and that calls
 * flushOnce() until the queue is empty, including events added during a report. Faults are written
 * to the client log and join the same queue through track(). flush() and drainQueue() hold a copy
 * of alive_, as the service can be destroyed while they wait.
 */
#include "backend/tracking_service.h"

#include "backend/app_logger.h"
#include "backend/http_call_error.h"
#include "backend/request.h"
#include "backend/request_exception.h"
#include "backend/tracking_device_id.h"
#include "backend/tracking_properties.h"

namespace dorvane {
namespace {

constexpr int kMaxMessageChars = 1000;

bool isBackendCallFailure(const std::exception_ptr& cause) {
  if (!cause) return false;
  try {
    // The type behind an exception_ptr can be told only by throwing and catching it again.
    std::rethrow_exception(cause);
  } catch (const RequestException&) {
    return true;
  } catch (const HttpCallError&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

TrackingService::TrackingService(Request& request, TrackingDeviceId& deviceId, TrackingSystemProperty& systemProperty,
                                 Clock& clock, QObject* parent)
    : QObject(parent),
      request_(request),
      deviceId_(deviceId),
      systemProperty_(systemProperty),
      clock_(clock),
      batchTimer_(clock.createTimer()) {
  batchTimer_->setSingleShot(true);
  connect(batchTimer_.get(), &AppTimer::timeout, this, [this] { flush(); });
}

// The flag is shared with suspended coroutines, which read it through their own copy after the
// members are gone.
TrackingService::~TrackingService() { *alive_ = false; }

QString TrackingService::truncateChars(const QString& text) {
  // Counted in code points, not UTF-16 units, so the cut cannot split a surrogate pair.
  const QList<uint> codePoints = text.toUcs4();
  if (codePoints.size() <= kMaxMessageChars) return text;
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData()), kMaxMessageChars);
}

void TrackingService::track(const QString& eventId, std::optional<QString> pageName, Json properties) {
  const QString id = eventId.trimmed();
  if (id.isEmpty()) return;
  queue_.push_back(TrackingEvent{id, std::move(pageName), clock_.now().toMSecsSinceEpoch(),
                                 properties.is_object() ? std::move(properties) : Json()});
  if (static_cast<int>(queue_.size()) >= kBatchSize) {
    flush();
  } else if (!batchTimer_->isActive()) {
    batchTimer_->start(kBatchDelay);
  }
}

void TrackingService::trackPage(const QString& pageName) {
  const QString name = pageName.trimmed();
  if (!name.isEmpty()) track(QStringLiteral("$$_page_start"), name);
}

QCoro::Task<void> TrackingService::flush() {
  batchTimer_->stop();
  const auto alive = alive_;
  if (flushing_) {
    // A copy, since the run that owns flushing_ resets it before waking the waiters.
    const Completion<void> running = *flushing_;
    co_await running;
    // Events may have been queued after the drain last looked, so a waiter flushes again to keep
    // the promise that everything queued has gone.
    if (*alive && !queue_.empty()) co_await flush();
    co_return;
  }
  Completion<void> done;
  flushing_ = done;
  co_await drainQueue();
  // Reset before resolving: a woken waiter that calls flush() again must start a new run, not find
  // the finished one. The waiters are resolved even when the service is gone.
  if (*alive) flushing_.reset();
  done.resolve();
}

QCoro::Task<void> TrackingService::drainQueue() {
  const auto alive = alive_;
  while (*alive && !queue_.empty()) co_await flushOnce();
}

QCoro::Task<void> TrackingService::flushOnce() {
  std::vector<TrackingEvent> batch;
  // The batch leaves the queue before the first suspension, so events tracked meanwhile fall into
  // the next one and queuedCount() leaves out those in flight. 40 queued events go as 15, 15 and
  // 10.
  while (!queue_.empty() && static_cast<int>(batch.size()) < kBatchSize) {
    batch.push_back(std::move(queue_.front()));
    queue_.pop_front();
  }
  try {
    Json body = Json::object();
    body["deviceId"] = utf8(co_await deviceId_.resolve());
    body["systemProperty"] = systemProperty_.build();
    body["globalProperty"] = trackingGlobalProperties();
    Json events = Json::array();
    for (const TrackingEvent& event : batch) events.push_back(event.toJson());
    body["events"] = std::move(events);
    co_await request_.post(QStringLiteral("/vellomir/tracking/report"), std::move(body), RequestConfig{false});
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    AppLogger::warning(QStringLiteral("埋点上报失败（已丢弃 %1 条）: %2").arg(batch.size()).arg(errorText(error)), error);
  }
}

void TrackingService::trackSystemException(const QString& errorLevel, std::optional<QString> message,
                                           const QString& exceptionType, std::optional<QString> pageName,
                                           std::exception_ptr cause, const QString& stackTrace) {
  const QString type = exceptionType.trimmed();
  const QString level = errorLevel.trimmed();
  if (type.isEmpty() || level.isEmpty()) return;
  std::optional<QString> text;
  if (message) {
    const QString cut = truncateChars(message->trimmed());
    if (!cut.isEmpty()) text = cut;
  }
  // Comes before the return below, so a failed backend call still gets its log line.
  writeSystemExceptionClientLog(type, level, text, cause, stackTrace);
  if (isBackendCallFailure(cause)) return;
  Json properties = Json::object();
  properties["vellomir_exception_type"] = utf8(type);
  properties["vellomir_error_level"] = utf8(level);
  if (pageName && !pageName->trimmed().isEmpty()) properties["vellomir_page_name"] = utf8(pageName->trimmed());
  if (text) properties["vellomir_error_msg"] = utf8(*text);
  track(QStringLiteral("vellomir_system_exception"), std::nullopt, std::move(properties));
}

void TrackingService::trackSystemApiError(const QString& apiName, std::exception_ptr cause, std::optional<QString> code,
                                          const QString& message, int httpStatus, const QString& stackTrace) {
  const QString name = apiName.trimmed();
  if (name.isEmpty()) return;
  const QString trimmedCode = code.value_or(QString()).trimmed();
  const QString trimmedMessage = message.trimmed();
  const int status = std::max(httpStatus, 0);

  Json properties = Json::object();
  properties["vellomir_api_name"] = utf8(name);
  properties["vellomir_http_status"] = status;
  if (!trimmedCode.isEmpty()) properties["vellomir_error_code"] = utf8(trimmedCode);
  if (!trimmedMessage.isEmpty()) properties["vellomir_error_msg"] = utf8(truncateChars(trimmedMessage));
  track(QStringLiteral("vellomir_system_api_error"), std::nullopt, std::move(properties));

  QStringList parts{name, QStringLiteral("HTTP %1").arg(status)};
  if (!trimmedCode.isEmpty()) parts << trimmedCode;
  if (!trimmedMessage.isEmpty()) parts << trimmedMessage;
  // The joined line is cut as a whole, so the log can hold less of the message than the event: for
  // "/x", status 0, code "E" and 1200 letters, the prefix takes 18 characters and 982 letters
  // remain, against 1000 in the event.
  writeSystemExceptionClientLog(QStringLiteral("API接口异常"), QString::fromUtf8(kErrorLevelError),
                                truncateChars(parts.join(QStringLiteral(" | "))), cause, stackTrace);
}

void TrackingService::writeSystemExceptionClientLog(const QString& exceptionType, const QString& errorLevel,
                                                    const std::optional<QString>& detail, std::exception_ptr cause,
                                                    const QString& stackTrace) {
  QString line = QStringLiteral("[SystemException] ") + exceptionType;
  if (detail && !detail->isEmpty()) line += QStringLiteral(": ") + *detail;
  // A level that matches none of the constants is logged as an error, while the event keeps its
  // own text.
  if (errorLevel == QString::fromUtf8(kErrorLevelFatal)) {
    AppLogger::fatal(line, std::move(cause), stackTrace);
  } else if (errorLevel == QString::fromUtf8(kErrorLevelWarning)) {
    AppLogger::warning(line, std::move(cause), stackTrace);
  } else {
    AppLogger::error(line, std::move(cause), stackTrace);
  }
}

}  // namespace dorvane
