#pragma once

#include <optional>

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "backend/installer_update.h"

namespace dorvane {

class EventTracker;
class FrameScheduler;
class UpdateNotifier;
class UpdateService;

// The dialog of a mandatory update: it blocks the window, downloads the installer by itself once its first frame
// is drawn, and installs on "立即安装并重启" (launch, then the shell's exit). It has no way to be closed; it goes
// only when the application ends or a later forced check drops the mandatory update.
class ForceUpdateController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the update views host")
  Q_PROPERTY(Phase phase READ phase NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString notice READ notice CONSTANT)
  Q_PROPERTY(double progress READ progress NOTIFY changed)
  Q_PROPERTY(QString progressText READ progressText NOTIFY changed)
  Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)

 public:
  enum class Phase { Downloading, Ready, Launching, Error };
  Q_ENUM(Phase)

  using ExitForUpdate = InstallerUpdate::ExitForUpdate;

  // Asks `frames` for the dialog's first frame, after which the automatic download starts.
  ForceUpdateController(UpdateNotifier& notifier, UpdateService& service, EventTracker& tracker,
                        FrameScheduler& frames, ExitForUpdate onExitForUpdate, QObject* parent = nullptr);

  Phase phase() const { return phase_; }
  QString title() const;
  // The line under the title in every phase.
  QString notice() const { return notice_; }
  double progress() const { return installer_.progress(); }
  QString progressText() const;
  // The last status of the download, "正在下载更新包..." while there is none.
  QString statusText() const;
  QString errorText() const;
  bool hasInstaller() const { return installerPath_.has_value(); }

  // "重试": downloads again (also after a failed launch).
  Q_INVOKABLE void retry();
  // "立即安装并重启".
  Q_INVOKABLE void install();

 signals:
  void changed();

 private:
  void tryAutoStartDownload();
  QCoro::Task<void> download();
  QCoro::Task<void> runInstall();
  void setPhase(Phase phase);

  UpdateNotifier& notifier_;
  InstallerUpdate installer_;
  QString notice_;
  Phase phase_ = Phase::Downloading;
  std::optional<QString> installerPath_;
  bool autoStartTried_ = false;
};

}  // namespace dorvane
