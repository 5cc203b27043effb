#pragma once

// The method channel "vellomir/lifecycle" between the host and the application, in one process. Each end sets
// the handler for calls addressed to it; a call is queued and runs from the event loop (never inside the
// caller), and its answer is the handler's value, the handler's error, or "not implemented" when the end has
// no handler or the handler does not know the method. Calls are logged at debug level: direction and method.
#include <functional>
#include <stdexcept>

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <qcoro/qcorotask.h>

namespace dorvane {

// A call that failed on the other end. `code` is "NOT_IMPLEMENTED" for a method the end does not handle, else
// "ERROR".
class MethodCallError : public std::runtime_error {
 public:
  MethodCallError(QString code, const QString& message) : std::runtime_error(message.toStdString()), code_(std::move(code)) {}
  const QString& code() const { return code_; }
  static MethodCallError notImplemented(const QString& method);

 private:
  QString code_;
};

class LifecycleChannel : public QObject {
  Q_OBJECT

 public:
  static constexpr char kName[] = "vellomir/lifecycle";
  // A handler answers a call; it throws MethodCallError::notImplemented for a method it does not handle.
  using Handler = std::function<QCoro::Task<QVariant>(QString method, QVariantList arguments)>;

  using QObject::QObject;

  void setAppHandler(Handler handler) { appHandler_ = std::move(handler); }
  void setHostHandler(Handler handler) { hostHandler_ = std::move(handler); }

  QCoro::Task<QVariant> invokeOnHost(QString method, QVariantList arguments = {});
  QCoro::Task<QVariant> invokeOnApp(QString method, QVariantList arguments = {});

 private:
  enum class End { app, host };
  QCoro::Task<QVariant> invoke(End to, QString method, QVariantList arguments);

  Handler appHandler_;
  Handler hostHandler_;
};

}  // namespace dorvane
