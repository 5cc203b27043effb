#pragma once

// The two global error hooks of start-up: errors of the QML engine (while building, laying out or painting a
// view) are tracked as ("致命", the error, "页面崩溃") and then handed on as before; errors nobody handled (an
// exception escaping an event handler, a task nobody waits for) are tracked as ("致命", the error, "未捕获异常")
// and count as handled.
#include <functional>

#include <QObject>

class QQmlEngine;
class QQmlError;

namespace dorvane {

class TrackingService;

class GlobalErrorTracking : public QObject {
  Q_OBJECT

 public:
  // Where a QML error goes after it was tracked; none: printed as the engine prints it.
  using QmlErrorHandler = std::function<void(const QQmlError&)>;

  explicit GlobalErrorTracking(TrackingService& tracking, QObject* parent = nullptr);
  // Removes the uncaught-error reporter it installed.
  ~GlobalErrorTracking() override;

  // Installs the reporter of uncaught errors.
  void install();
  // Follows `engine`'s errors; the engine's own printing becomes the handler they are handed to afterwards.
  void watchQmlEngine(QQmlEngine& engine, QmlErrorHandler previous = nullptr);

 private:
  TrackingService& tracking_;
  bool installed_ = false;
};

}  // namespace dorvane
