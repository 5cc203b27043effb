#include "backend/update_reminder_controller.h"

#include <QPointer>

#include "backend/installer_download.h"
#include "backend/update_failure_report.h"
#include "backend/update_notifier.h"
#include "backend/update_progress_text.h"
#include "backend/update_service.h"

namespace dorvane {

using namespace Qt::StringLiterals;

UpdateReminderController::UpdateReminderController(UpdateNotifier& notifier, UpdateService& service,
                                                   EventTracker& tracker, ExitForUpdate onExitForUpdate,
                                                   QObject* parent)
    : QObject(parent),
      notifier_(notifier),
      service_(service),
      tracker_(tracker),
      onExitForUpdate_(std::move(onExitForUpdate)) {
  connect(&notifier_, &UpdateNotifier::stateChanged, this, &UpdateReminderController::changed);
}

QString UpdateReminderController::latestVersion() const { return notifier_.latestVersion(); }

QString UpdateReminderController::title() const {
  switch (phase_) {
    case Phase::Reminder:
      return u"发现新版本"_s;
    case Phase::Downloading:
      return u"正在下载更新"_s;
    case Phase::Launching:
      return u"准备安装"_s;
    case Phase::Error:
      return u"更新失败"_s;
  }
  return {};
}

QString UpdateReminderController::progressText() const { return updateProgressText(progress_); }

QString UpdateReminderController::statusText() const {
  return statusText_.isEmpty() ? u"正在下载..."_s : statusText_;
}

QString UpdateReminderController::errorText() const {
  return errorText_.isEmpty() ? u"更新失败"_s : errorText_;
}

void UpdateReminderController::startUpdate() {
  // No control starts a download while one runs; a second call from elsewhere is ignored the same way.
  if (phase_ != Phase::Reminder && phase_ != Phase::Error) return;
  if (!notifier_.state().updateInfo) return;
  start();
}

void UpdateReminderController::dismiss() { notifier_.dismissReminder(); }

QCoro::Task<void> UpdateReminderController::start() {
  const LatestVersionInfo info = notifier_.state().updateInfo->info;
  const ExitForUpdate exit = onExitForUpdate_;
  phase_ = Phase::Downloading;
  progress_ = 0;
  errorText_.clear();
  emit changed();

  QPointer<UpdateReminderController> self(this);
  // Tasks are made before they are awaited: no temporary with a destructor may live in a co_await expression.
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
  auto download = service_.downloadInstaller(info.downloadUrl, info.sha256, onProgress, onStatus);
  const std::optional<QString> path = co_await std::move(download);
  if (!self) {
    // The reminder was taken away while it downloaded: nobody asked for this installer any more.
    if (path) discardInstallerFile(*path);
    co_return;
  }
  if (!path) {
    reportInstallerDownloadFailure(tracker_);
    phase_ = Phase::Error;
    errorText_ = QString::fromUtf16(kDownloadFailedText);
    emit changed();
    co_return;
  }
  phase_ = Phase::Launching;
  emit changed();
  auto launch = service_.launchInstaller(*path);
  const bool launched = co_await std::move(launch);
  if (launched) {
    // The installer replaces the application, so the application ends even when this card is gone.
    if (exit) {
      auto ending = exit();
      co_await std::move(ending);
    }
    co_return;
  }
  if (!self) co_return;
  reportInstallerLaunchFailure(tracker_);
  phase_ = Phase::Error;
  errorText_ = QString::fromUtf16(kLaunchFailedText);
  emit changed();
}

}  // namespace dorvane
