#pragma once

// The host's end of the lifecycle channel and its main-window duties. It hands every decision about closing,
// quitting and showing the window to the application:
//   - a close of the window is refused and sent as "requestClose", until the application has sent "exitApp";
//   - a termination request goes through the termination gate ("requestTerminate" once per process);
//   - a second launch applies the reopen rule;
//   - sleep is sent as "onSystemSleep", wake, activation and screen changes through the recovery debounce.
// It answers "exitApp" (termination allowed, the process ends with status 0) and "forceRedraw" (the window
// repaints) with null, every other method with "not implemented", and any method once the window is gone with
// the error "window_unavailable". It holds the window weakly. Sent messages are not awaited: the host never
// learns whether the application handled them.
#include <functional>

#include <QObject>
#include <QPointer>

#include "recovery_debounce.h"
#include "termination_gate.h"

class QQuickWindow;

namespace dorvane {

class Clock;
class LifecycleChannel;

class HostChannelEnd : public QObject {
  Q_OBJECT

 public:
  struct Options {
    LifecycleChannel& channel;
    QQuickWindow* window;
    Clock& clock;
    // Ends the program's event loop with a status; QCoreApplication::exit when not given.
    std::function<void(int)> exit = nullptr;
  };

  explicit HostChannelEnd(Options options, QObject* parent = nullptr);
  ~HostChannelEnd() override;

  // A termination request of the system (a signal): granted only after "exitApp".
  void requestTermination();
  // Another launch of the program asked for the window.
  void reopen();
  void systemWillSleep();
  void systemDidWake();
  // The application became active, or the screens changed.
  void appBecameActive();
  // Repaints the window's content.
  void forceRedraw();

  bool closingFromApp() const { return closingFromApp_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void send(const QString& method);
  void exitFromApp();

  LifecycleChannel& channel_;
  QPointer<QQuickWindow> window_;
  std::function<void(int)> exit_;
  TerminationGate gate_;
  RecoveryDebounce recovery_;
  bool closingFromApp_ = false;
};

}  // namespace dorvane
