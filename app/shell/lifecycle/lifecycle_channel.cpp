#include "shell/lifecycle/lifecycle_channel.h"

#include <memory>
#include <utility>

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

// The answer of a call queued for the event loop. A queued call the loop drops unrun (the application object going
// with it still queued) fails its answer, so that its caller ends instead of waiting, suspended, for good.
struct QueuedAnswer {
  explicit QueuedAnswer(Completion<QVariant> answer) : answer(std::move(answer)) {}
  ~QueuedAnswer() {
    if (!ran) {
      answer.fail(std::make_exception_ptr(MethodCallError(
          QStringLiteral("CHANNEL_CLOSED"), QStringLiteral("The call was dropped before the channel could make it"))));
    }
  }
  Completion<QVariant> answer;
  bool ran = false;
};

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
  settleLater([self, to, method, arguments, queued = std::make_shared<QueuedAnswer>(answer)] {
    queued->ran = true;
    const Handler handler = !self ? Handler() : (to == End::host ? self->hostHandler_ : self->appHandler_);
    if (!handler) {
      queued->answer.fail(std::make_exception_ptr(MethodCallError::notImplemented(method)));
      return;
    }
    startDetached(answerWith(handler, method, arguments, queued->answer));
  });
  co_return co_await answer;
}

}  // namespace dorvane
