#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "backend/installer_update.h"

namespace dorvane {

class EventTracker;
class UpdateNotifier;
class UpdateService;

// The card that presents an optional update: "稍后提醒" hides it, "立即更新" downloads and launches the installer
// and then ends the application through the shell's exit. Removed by its host when the reminder is hidden or
// the update becomes mandatory; a download still running then finishes unseen and its file is dropped.
class UpdateReminderController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the update views host")
  Q_PROPERTY(Phase phase READ phase NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString latestVersion READ latestVersion NOTIFY changed)
  Q_PROPERTY(double progress READ progress NOTIFY changed)
  Q_PROPERTY(QString progressText READ progressText NOTIFY changed)
  Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)

 public:
  enum class Phase { Reminder, Downloading, Launching, Error };
  Q_ENUM(Phase)

  using ExitForUpdate = InstallerUpdate::ExitForUpdate;

  UpdateReminderController(UpdateNotifier& notifier, UpdateService& service, EventTracker& tracker,
                           ExitForUpdate onExitForUpdate, QObject* parent = nullptr);

  Phase phase() const { return phase_; }
  QString title() const;
  QString latestVersion() const;
  double progress() const { return installer_.progress(); }
  QString progressText() const;
  // The last status of the download, "正在下载..." while there is none.
  QString statusText() const;
  // The text of the error phase, "更新失败" when there is none.
  QString errorText() const;

  // "立即更新" and "重试": download and install.
  Q_INVOKABLE void startUpdate();
  // "稍后提醒", "关闭" and the close icon.
  Q_INVOKABLE void dismiss();

 signals:
  void changed();

 private:
  QCoro::Task<void> start();
  void setPhase(Phase phase);

  UpdateNotifier& notifier_;
  InstallerUpdate installer_;
  Phase phase_ = Phase::Reminder;
};

}  // namespace dorvane
