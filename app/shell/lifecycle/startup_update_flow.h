#pragma once

#include <functional>
#include <memory>

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

namespace dorvane {

class AppLog;
class AppTimer;
class BackendCalls;
class Clock;
class EventTracker;
class UpdateNotifier;
class UpdateService;

// The update checks of the main screen, from its first showing: a mandatory check when the user's minimum
// client version is above the running one, a check every six hours, and 10 s after the start one version report
// and one ordinary check. Everything stops with this object (it belongs to the main screen).
class StartupUpdateFlow : public QObject {
  Q_OBJECT

 public:
  struct Services {
    BackendCalls& backend;
    UpdateNotifier& notifier;
    UpdateService& service;
    EventTracker& tracker;
    AppLog& log;
    Clock& clock;
  };

  StartupUpdateFlow(Services services, QString runningVersion, QObject* parent = nullptr);
  ~StartupUpdateFlow() override;

  // Runs the flow once; later calls do nothing. Completes after the version report (the last check runs on).
  QCoro::Task<void> run();

 private:
  QCoro::Task<void> checkMinimumVersion();

  Services services_;
  QString runningVersion_;
  std::unique_ptr<AppTimer> periodicCheck_;
  bool started_ = false;
};

}  // namespace dorvane
