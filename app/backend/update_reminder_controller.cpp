/*
 * Moves the optional-update card through its phases: from Reminder or Error to Downloading, then
 * Launching, with Error as the end of either step that fails. The notifier holds the update being
 * offered, and the installer object does the work and keeps its progress, status and failure text.
 * Changes in either are passed on as changed, so the view reads its properties again.
 */
#include "backend/update_reminder_controller.h"

#include <QPointer>

#include "backend/latest_version_info.h"
#include "backend/update_notifier.h"
#include "backend/update_progress_text.h"

namespace dorvane {

using namespace Qt::StringLiterals;

UpdateReminderController::UpdateReminderController(UpdateNotifier& notifier, UpdateService& service,
                                                   EventTracker& tracker, ExitForUpdate onExitForUpdate,
                                                   QObject* parent)
    : QObject(parent), notifier_(notifier), installer_(service, tracker, std::move(onExitForUpdate)) {
  connect(&notifier_, &UpdateNotifier::stateChanged, this, &UpdateReminderController::changed);
  connect(&installer_, &InstallerUpdate::changed, this, &UpdateReminderController::changed);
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

QString UpdateReminderController::progressText() const { return updateProgressText(installer_.progress()); }

QString UpdateReminderController::statusText() const {
  const QString status = installer_.status();
  return status.isEmpty() ? u"正在下载..."_s : status;
}

QString UpdateReminderController::errorText() const {
  const QString failure = installer_.failure();
  return failure.isEmpty() ? u"更新失败"_s : failure;
}

void UpdateReminderController::startUpdate() {
  // No control starts a download while one runs; a second call from elsewhere is ignored the same way.
  if (phase_ != Phase::Reminder && phase_ != Phase::Error) return;
  // start reads updateInfo without a test of its own, so an empty one has to be turned away here.
  if (!notifier_.state().updateInfo) return;
  // The returned task is dropped: the coroutine has already run to its first suspension and goes
  // on by itself.
  start();
}

void UpdateReminderController::dismiss() { notifier_.dismissReminder(); }

QCoro::Task<void> UpdateReminderController::start() {
  // A copy, because a later check may replace the notifier's state while the download is awaited.
  const LatestVersionInfo info = notifier_.state().updateInfo->info;
  setPhase(Phase::Downloading);
  QPointer<UpdateReminderController> self(this);
  auto fetch = installer_.download(info);
  const std::optional<QString> path = co_await std::move(fetch);
  // If the host removed the card meanwhile, installer_ and phase_ are gone too, so nothing may be
  // launched or set.
  if (!self) co_return;
  if (!path) {
    setPhase(Phase::Error);
    co_return;
  }
  setPhase(Phase::Launching);
  auto launch = installer_.launch(*path);
  const bool launched = co_await std::move(launch);
  // After a successful launch the phase stays at Launching, where startUpdate ignores further
  // calls.
  if (launched || !self) co_return;
  setPhase(Phase::Error);
}

void UpdateReminderController::setPhase(Phase phase) {
  phase_ = phase;
  emit changed();
}

}  // namespace dorvane
