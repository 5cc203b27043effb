/*
 * Sends two kinds of error to the tracking service as fatal events: those given to the
 * UncaughtErrors reporter and the warnings of a QML engine. The reporter is one shared slot set by
 * install(), while watchQmlEngine() connects to one engine.
 */
#include "shell/lifecycle/global_error_tracking.h"

#include <QDebug>
#include <QQmlEngine>
#include <QQmlError>

#include "backend/log_printer.h"
#include "backend/tracking_service.h"
#include "common/uncaught_errors.h"

namespace dorvane {

GlobalErrorTracking::GlobalErrorTracking(TrackingService& tracking, QObject* parent)
    : QObject(parent), tracking_(tracking) {}

GlobalErrorTracking::~GlobalErrorTracking() {
  // The reporter captures `this` and must not outlive it. An object that never installed one
  // leaves the slot alone.
  if (installed_) UncaughtErrors::setReporter(nullptr);
}

void GlobalErrorTracking::install() {
  installed_ = true;
  UncaughtErrors::setReporter([this](std::exception_ptr error) {
    tracking_.trackSystemException(QString::fromUtf8(kErrorLevelFatal), errorText(error), QStringLiteral("未捕获异常"),
                                   std::nullopt, error);
  });
}

void GlobalErrorTracking::watchQmlEngine(QQmlEngine& engine, QmlErrorHandler previous) {
  // Has to be read before the next statement switches printing off. An engine that was already
  // silent gets no printing handler.
  if (!previous && engine.outputWarningsToStandardError()) {
    previous = [](const QQmlError& error) { qWarning().noquote() << error.toString(); };
  }
  engine.setOutputWarningsToStandardError(false);
  connect(&engine, &QQmlEngine::warnings, this, [this, previous](const QList<QQmlError>& errors) {
    for (const QQmlError& error : errors) {
      tracking_.trackSystemException(QString::fromUtf8(kErrorLevelFatal), error.toString(), QStringLiteral("页面崩溃"));
      if (previous) previous(error);
    }
  });
}

}  // namespace dorvane
