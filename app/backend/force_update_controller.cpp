#include "backend/force_update_controller.h"

#include <QPointer>

#include "backend/installer_download.h"
#include "backend/update_failure_report.h"
#include "backend/update_notifier.h"
#include "backend/update_progress_text.h"
#include "backend/update_service.h"
#include "common/frame_scheduler.h"

namespace dorvane {

using namespace Qt::StringLiterals;

ForceUpdateController::ForceUpdateController(UpdateNotifier& notifier, UpdateService& service, EventTracker& tracker,
                                             FrameScheduler& frames, ExitForUpdate onExitForUpdate, QObject* parent)
    : QObject(parent),
      notifier_(notifier),
      service_(service),
      tracker_(tracker),
      onExitForUpdate_(std::move(onExitForUpdate)) {
  if (const auto& update = notifier.state().updateInfo) {
    notice_ = u"当前版本过低，需更新到 v"_s + update->info.version + u" 后才能继续使用（当前 v"_s +
              update->currentVersion + u"）。下载完成后请确认安装，应用将退出并启动安装程序。"_s;
  }
  frames.afterFrame(this, [this] { tryAutoStartDownload(); });
}

QString ForceUpdateController::title() const {
  switch (phase_) {
    case Phase::Downloading:
      return u"正在下载更新"_s;
    case Phase::Ready:
      return u"更新已就绪"_s;
    case Phase::Launching:
      return u"正在启动安装"_s;
    case Phase::Error:
      return u"更新失败"_s;
  }
  return {};
}

QString ForceUpdateController::progressText() const { return updateProgressText(progress_); }

QString ForceUpdateController::statusText() const {
  return statusText_.isEmpty() ? u"正在下载更新包..."_s : statusText_;
}

QString ForceUpdateController::errorText() const {
  return errorText_.isEmpty() ? u"更新失败"_s : errorText_;
}

void ForceUpdateController::tryAutoStartDownload() {
  if (autoStartTried_ || !notifier_.state().updateInfo) return;
  autoStartTried_ = true;
  download();
}

void ForceUpdateController::retry() {
  if (phase_ != Phase::Error || !notifier_.state().updateInfo) return;
  autoStartTried_ = true;
  download();
}

void ForceUpdateController::install() {
  if (phase_ != Phase::Ready || !installerPath_) return;
  runInstall();
}

QCoro::Task<void> ForceUpdateController::download() {
  const LatestVersionInfo info = notifier_.state().updateInfo->info;
  progress_ = 0;
  statusText_.clear();
  errorText_.clear();
  installerPath_.reset();
  setPhase(Phase::Downloading);

  QPointer<ForceUpdateController> self(this);
  auto onProgress = [self](double fraction) {
    if (!self) return;
    self->progress_ = fraction;
    emit self->changed();
  };
  auto onStatus = [self](QString status) {
    if (!self) return;
    self->statusText_ = std::move(status);
    emit self->changed();
  };
  auto task = service_.downloadInstaller(info.downloadUrl, info.sha256, onProgress, onStatus);
  const std::optional<QString> path = co_await std::move(task);
  if (!self) {
    // The mandatory update was dropped while it downloaded: nobody will install this file.
    if (path) discardInstallerFile(*path);
    co_return;
  }
  if (!path) {
    reportInstallerDownloadFailure(tracker_);
    errorText_ = QString::fromUtf16(kDownloadFailedText);
    setPhase(Phase::Error);
    co_return;
  }
  installerPath_ = *path;
  setPhase(Phase::Ready);
}

QCoro::Task<void> ForceUpdateController::runInstall() {
  const QString path = *installerPath_;
  const ExitForUpdate exit = onExitForUpdate_;
  setPhase(Phase::Launching);
  QPointer<ForceUpdateController> self(this);
  auto launch = service_.launchInstaller(path);
  const bool launched = co_await std::move(launch);
  if (launched) {
    if (exit) {
      auto ending = exit();
      co_await std::move(ending);
    }
    co_return;
  }
  if (!self) co_return;
  reportInstallerLaunchFailure(tracker_);
  errorText_ = QString::fromUtf16(kLaunchFailedText);
  setPhase(Phase::Error);
}

void ForceUpdateController::setPhase(Phase phase) {
  phase_ = phase;
  emit changed();
}

}  // namespace dorvane
