#include "shell/lifecycle/lifecycle_channel.h"

#include <QCoreApplication>
#include <QPointer>

#include "backend/app_logger.h"
#include "common/completion.h"
#include "common/uncaught_errors.h"

namespace dorvane {
namespace {

QCoro::Task<void> answerWith(LifecycleChannel::Handler handler, QString method, QVariantList arguments,
                             Completion<QVariant> answer) {
  try {
    const QVariant value = co_await handler(method, arguments);
    answer.resolve(value);
  } catch (...) {
    answer.fail(std::current_exception());
  }
}

}  // namespace

MethodCallError MethodCallError::notImplemented(const QString& method) {
  return MethodCallError(QStringLiteral("NOT_IMPLEMENTED"),
                         QStringLiteral("No implementation found for method %1 on channel %2")
                             .arg(method, QString::fromLatin1(LifecycleChannel::kName)));
}

QCoro::Task<QVariant> LifecycleChannel::invokeOnHost(QString method, QVariantList arguments) {
  return invoke(End::host, std::move(method), std::move(arguments));
}

QCoro::Task<QVariant> LifecycleChannel::invokeOnApp(QString method, QVariantList arguments) {
  return invoke(End::app, std::move(method), std::move(arguments));
}

QCoro::Task<QVariant> LifecycleChannel::invoke(End to, QString method, QVariantList arguments) {
  AppLogger::debug(QStringLiteral("[Lifecycle] %1: %2")
                       .arg(to == End::host ? QStringLiteral("app -> host") : QStringLiteral("host -> app"), method));
  Completion<QVariant> answer;
  const QPointer<LifecycleChannel> self(this);
  // From the event loop, so that a handler never runs inside its caller.
  settleLater([self, to, method, arguments, answer]() mutable {
    const Handler handler = !self ? Handler() : (to == End::host ? self->hostHandler_ : self->appHandler_);
    if (!handler) {
      answer.fail(std::make_exception_ptr(MethodCallError::notImplemented(method)));
      return;
    }
    startDetached(answerWith(handler, method, arguments, answer));
  });
  co_return co_await answer;
}

}  // namespace dorvane
