/*
 * Drives a mandatory update through its phases: the first frame starts the download, which ends in
 * Ready or Error; install moves Ready to Launching, and a failed launch ends in Error, from where
 * retry downloads again. InstallerUpdate does the work; its progress and texts are read on
 * request, and its changes are passed on as this object's own signal.
 */
#include "backend/force_update_controller.h"

#include <QPointer>

#include "backend/latest_version_info.h"
#include "backend/update_notifier.h"
#include "backend/update_progress_text.h"
#include "common/frame_scheduler.h"

namespace dorvane {

using namespace Qt::StringLiterals;

ForceUpdateController::ForceUpdateController(UpdateNotifier& notifier, UpdateService& service, EventTracker& tracker,
                                             FrameScheduler& frames, ExitForUpdate onExitForUpdate, QObject* parent)
    : QObject(parent), notifier_(notifier), installer_(service, tracker, std::move(onExitForUpdate)) {
  connect(&installer_, &InstallerUpdate::changed, this, &ForceUpdateController::changed);
  // Composed once, to match the CONSTANT property; without update info the notice stays empty.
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

QString ForceUpdateController::progressText() const { return updateProgressText(installer_.progress()); }

QString ForceUpdateController::statusText() const {
  const QString status = installer_.status();
  return status.isEmpty() ? u"正在下载更新包..."_s : status;
}

QString ForceUpdateController::errorText() const {
  const QString failure = installer_.failure();
  return failure.isEmpty() ? u"更新失败"_s : failure;
}

void ForceUpdateController::tryAutoStartDownload() {
  if (autoStartTried_ || !notifier_.state().updateInfo) return;
  autoStartTried_ = true;
  download();
}

void ForceUpdateController::retry() {
  // The download leaves Phase::Error before it first suspends, so a second press of retry is
  // ignored.
  if (phase_ != Phase::Error || !notifier_.state().updateInfo) return;
  autoStartTried_ = true;
  download();
}

void ForceUpdateController::install() {
  if (phase_ != Phase::Ready || !installerPath_) return;
  runInstall();
}

QCoro::Task<void> ForceUpdateController::download() {
  // Callers have checked updateInfo. The copy stays valid if the notifier's state changes during
  // the wait.
  const LatestVersionInfo info = notifier_.state().updateInfo->info;
  installerPath_.reset();
  setPhase(Phase::Downloading);
  // The controller may be destroyed while the download runs; after that no member may be touched.
  QPointer<ForceUpdateController> self(this);
  auto fetch = installer_.download(info);
  const std::optional<QString> path = co_await std::move(fetch);
  if (!self) co_return;
  installerPath_ = path;
  setPhase(path ? Phase::Ready : Phase::Error);
}

QCoro::Task<void> ForceUpdateController::runInstall() {
  const QString path = *installerPath_;
  setPhase(Phase::Launching);
  QPointer<ForceUpdateController> self(this);
  auto launch = installer_.launch(path);
  const bool launched = co_await std::move(launch);
  // After a launch the phase stays Launching until the application exits. A failed launch keeps
  // installerPath_, but install needs Ready, so the way on is a fresh download.
  if (launched || !self) co_return;
  setPhase(Phase::Error);
}

void ForceUpdateController::setPhase(Phase phase) {
  phase_ = phase;
  emit changed();
}

}  // namespace dorvane
