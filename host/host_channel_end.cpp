/*
 * Joins the native side of the program, its window, sleep, activation and exit, to the application
 * behind a lifecycle channel. Calls from the application arrive in the handler set by the
 * constructor, and host events leave through send, which waits for no answer. A window close is
 * refused and passed on as a request until the application itself asks to exit.
 */
#include "host_channel_end.h"

#include <QCoreApplication>
#include <QEvent>
#include <QQuickWindow>

#include "common/uncaught_errors.h"
#include "reopen_rule.h"
#include "shell/lifecycle/lifecycle_channel.h"

namespace dorvane {
namespace {

// Parameters are taken by value because the coroutine can outlive the call that started it, and
// references would dangle after it suspends.
QCoro::Task<void> sendIgnoringAnswer(QPointer<LifecycleChannel> channel, QString method) {
  if (!channel) co_return;
  try {
    co_await channel->invokeOnApp(std::move(method));
  } catch (...) {
    // A failed or missing handler on the application's side changes nothing here.
  }
}

}  // namespace

HostChannelEnd::HostChannelEnd(Options options, QObject* parent)
    : QObject(parent),
      channel_(options.channel),
      window_(options.window),
      exit_(options.exit ? std::move(options.exit) : [](int status) { QCoreApplication::exit(status); }),
      gate_([this] { send(QStringLiteral("requestTerminate")); }),
      recovery_(options.clock, [this] { forceRedraw(); }, [this](const QString& method) { send(method); }) {
  // The channel keeps this handler and may call it after this object is gone; the guarded pointer
  // turns such a call into the window_unavailable error.
  const QPointer<HostChannelEnd> self(this);
  channel_.setHostHandler([self](QString method, QVariantList) -> QCoro::Task<QVariant> {
    if (!self || !self->window_) throw MethodCallError(QStringLiteral("window_unavailable"), QString());
    if (method == QLatin1String("exitApp")) {
      self->exitFromApp();
    } else if (method == QLatin1String("forceRedraw")) {
      self->forceRedraw();
    } else {
      throw MethodCallError::notImplemented(method);
    }
    co_return QVariant();
  });
  if (window_) window_->installEventFilter(this);
}

HostChannelEnd::~HostChannelEnd() {
  if (window_) window_->removeEventFilter(this);
}

void HostChannelEnd::requestTermination() {
  // Exits with status 0 only if the gate agrees; otherwise the program runs on.
  if (gate_.requestTermination()) exit_(0);
}

void HostChannelEnd::exitFromApp() {
  // Set before anything can exit, so that close events during the exit pass the filter. The gate
  // is opened before it is asked, as its answer decides whether the exit happens.
  closingFromApp_ = true;
  gate_.allowTermination();
  requestTermination();
}

void HostChannelEnd::reopen() {
  if (!window_) return;
  const bool minimized = window_->windowStates().testFlag(Qt::WindowMinimized);
  switch (reopenAction(window_->isVisible(), minimized)) {
    case ReopenAction::restoreAndShow:
      // Clears just the minimized bit, so a window that was maximized before comes back maximized.
      window_->setWindowStates(window_->windowStates() & ~Qt::WindowMinimized);
      send(QStringLiteral("requestShowWindow"));
      break;
    case ReopenAction::show:
      send(QStringLiteral("requestShowWindow"));
      break;
    case ReopenAction::becomeActive:
      appBecameActive();
      break;
  }
}

void HostChannelEnd::systemWillSleep() { send(QStringLiteral("onSystemSleep")); }

// Goes through the recovery object, which holds callbacks for both redrawing and sending, whereas
// the sleep notice is sent directly.
void HostChannelEnd::systemDidWake() { recovery_.notify(QStringLiteral("onSystemWake")); }

void HostChannelEnd::appBecameActive() { recovery_.notify(QStringLiteral("onAppBecomeActive")); }

void HostChannelEnd::forceRedraw() {
  // The scene graph draws whole frames with integer geometry: asking for one is enough, no frame nudge.
  if (window_) window_->update();
}

bool HostChannelEnd::eventFilter(QObject* watched, QEvent* event) {
  // The type first: while the window is being destroyed it still gets events, and is no QQuickWindow any more.
  if (event->type() == QEvent::Close && watched == window_ && !closingFromApp_) {
    // Ignoring the event tells Qt the close was refused, and returning true keeps the window from
    // handling it.
    event->ignore();
    send(QStringLiteral("requestClose"));
    return true;
  }
  return QObject::eventFilter(watched, event);
}

void HostChannelEnd::send(const QString& method) { startDetached(sendIgnoringAnswer(&channel_, method)); }

}  // namespace dorvane
