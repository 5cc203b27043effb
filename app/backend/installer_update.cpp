/*
 * Drives an update's download and launch through the update service and keeps the progress, status
 * and failure text, emitting changed() after each update of them. The object may be destroyed
 * while either coroutine waits, so both watch it through a QPointer and touch members afterwards
 * only if it is still there.
 */
#include "backend/installer_update.h"

#include <QPointer>

#include "backend/installer_download.h"
#include "backend/latest_version_info.h"
#include "backend/update_failure_report.h"
#include "backend/update_service.h"

namespace dorvane {

InstallerUpdate::InstallerUpdate(UpdateService& service, EventTracker& tracker, ExitForUpdate onExitForUpdate,
                                 QObject* parent)
    : QObject(parent), service_(service), tracker_(tracker), onExitForUpdate_(std::move(onExitForUpdate)) {}

QCoro::Task<std::optional<QString>> InstallerUpdate::download(LatestVersionInfo info) {
  progress_ = 0;
  status_.clear();
  failure_.clear();
  emit changed();

  QPointer<InstallerUpdate> self(this);
  // Tasks are made before they are awaited: no temporary with a destructor may live in a co_await expression.
  auto fetch = service_.downloadInstaller(
      info.downloadUrl, info.sha256,
      [self](double fraction) {
        if (!self) return;
        self->progress_ = fraction;
        emit self->changed();
      },
      [self](QString status) {
        if (!self) return;
        self->status_ = std::move(status);
        emit self->changed();
      });
  const std::optional<QString> path = co_await std::move(fetch);
  if (!self) {
    // Nobody is left to receive the path, so the verified file would otherwise stay on disk.
    if (path) discardInstallerFile(*path);
    co_return std::nullopt;
  }
  if (!path) {
    reportInstallerDownloadFailure(tracker_);
    failure_ = QString::fromUtf16(kDownloadFailedText);
    emit changed();
  }
  co_return path;
}

QCoro::Task<bool> InstallerUpdate::launch(QString path) {
  // Copied into the frame because the success path runs even when this object is gone; it uses no
  // members after the wait.
  const ExitForUpdate exit = onExitForUpdate_;
  QPointer<InstallerUpdate> self(this);
  auto start = service_.launchInstaller(path);
  const bool launched = co_await std::move(start);
  if (launched) {
    if (exit) {
      auto ending = exit();
      co_await std::move(ending);
    }
    co_return true;
  }
  // The failure path does need the members, so it stops here without a report if the object is
  // gone.
  if (!self) co_return false;
  reportInstallerLaunchFailure(tracker_);
  failure_ = QString::fromUtf16(kLaunchFailedText);
  emit changed();
  co_return false;
}

}  // namespace dorvane
