#pragma once

#include <functional>

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "backend/update_state.h"

namespace dorvane {

class AppLog;
class EventTracker;
class UpdateService;

// The application-wide holder of the update state: runs checks one at a time and keeps their outcome, which the
// update views and the main screen watch. Lives as long as the application, on the GUI thread.
class UpdateNotifier : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application root")
  Q_PROPERTY(bool isChecking READ isChecking NOTIFY stateChanged)
  Q_PROPERTY(bool showReminder READ showReminder NOTIFY stateChanged)
  Q_PROPERTY(bool forced READ forced NOTIFY stateChanged)
  Q_PROPERTY(bool hasUpdate READ hasUpdate NOTIFY stateChanged)
  Q_PROPERTY(QString latestVersion READ latestVersion NOTIFY stateChanged)
  Q_PROPERTY(QString updateCurrentVersion READ updateCurrentVersion NOTIFY stateChanged)
  Q_PROPERTY(QString checkError READ checkError NOTIFY stateChanged)

 public:
  // `runningVersion` gives the application's package version.
  UpdateNotifier(UpdateService& service, EventTracker& tracker, AppLog& log,
                 std::function<QString()> runningVersion, QObject* parent = nullptr);

  const UpdateState& state() const { return state_; }

  // One check; returns at once while another runs, or while a mandatory update is shown and this check is not
  // forced. Completes when the state is final; never raises.
  QCoro::Task<void> checkForUpdate(bool forced = false);
  // Hides the presented update; a later check can present it again.
  Q_INVOKABLE void dismissReminder();

  bool isChecking() const { return state_.isChecking; }
  bool showReminder() const { return state_.showReminder; }
  bool forced() const { return state_.forced; }
  bool hasUpdate() const { return state_.updateInfo.has_value(); }
  QString latestVersion() const { return state_.updateInfo ? state_.updateInfo->info.version : QString(); }
  QString updateCurrentVersion() const { return state_.updateInfo ? state_.updateInfo->currentVersion : QString(); }
  QString checkError() const { return state_.checkError.value_or(QString()); }

 signals:
  // The state was replaced by a different one.
  void stateChanged();

 private:
  void setState(UpdateState next);
  void applyResult(const UpdateCheckResult& result, bool forced);
  void applyFailure(const QString& text, std::exception_ptr cause);

  UpdateService& service_;
  EventTracker& tracker_;
  AppLog& log_;
  std::function<QString()> runningVersion_;
  UpdateState state_;
};

}  // namespace dorvane
