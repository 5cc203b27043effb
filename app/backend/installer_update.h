#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

namespace dorvane {

class EventTracker;
class UpdateService;
struct LatestVersionInfo;

// The installer of an update as both update views fetch and start it: the download's progress and last status,
// the text of the last failure (each failure tracked), and the application's end through the shell's exit once
// the installer runs. The views keep their phases; this object keeps the work and its figures.
class InstallerUpdate : public QObject {
  Q_OBJECT

 public:
  using ExitForUpdate = std::function<QCoro::Task<void>()>;

  InstallerUpdate(UpdateService& service, EventTracker& tracker, ExitForUpdate onExitForUpdate,
                  QObject* parent = nullptr);

  // A fraction from 0 to 1.
  double progress() const { return progress_; }
  // The download's last status; empty while there is none.
  QString status() const { return status_; }
  // The text of the last failure; empty when there is none.
  QString failure() const { return failure_; }

  // Downloads and verifies the installer of `info`, starting from no progress, status or failure. The path of the
  // file, or none: the download failed (tracked, failure() set), or this object went while it ran (the file is
  // then deleted, since nobody will install it).
  QCoro::Task<std::optional<QString>> download(LatestVersionInfo info);
  // Starts the installer at `path`. Once it runs, the application ends through the exit even when this object
  // went meanwhile (the installer replaces the application), and the answer is true. False when it could not be
  // started (tracked, failure() set).
  QCoro::Task<bool> launch(QString path);

 signals:
  void changed();

 private:
  UpdateService& service_;
  EventTracker& tracker_;
  ExitForUpdate onExitForUpdate_;
  double progress_ = 0;
  QString status_;
  QString failure_;
};

}  // namespace dorvane
