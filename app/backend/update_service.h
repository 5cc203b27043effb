#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QString>

#include <qcoro/qcorotask.h>

#include "backend/update_check_result.h"

class QNetworkAccessManager;

namespace dorvane {

class AppLog;
class BackendCalls;
class UrlOpener;

// Asks the backend for the newest release of this platform, decides whether it is newer than the running one,
// fetches and verifies its installer, hands it to the desktop, and reports the running version. Holds no
// state but its own HTTP client for downloads. Everything runs on the GUI thread.
class UpdateService {
 public:
  // `opener` hands the installer to the desktop (xdg-open, its exit status checked).
  UpdateService(BackendCalls& backend, AppLog& log, UrlOpener& opener);
  virtual ~UpdateService();

  // Never raises: every failure is an UpdateCheckFailed with the text for the user.
  virtual QCoro::Task<UpdateCheckResult> checkForUpdate(QString currentVersion);
  static bool isNewerVersion(const QString& current, const QString& latest);
  // The verified installer's path, or none (the reason is logged). `sha256` is the digest of the latest-version
  // answer; without one nothing is downloaded.
  virtual QCoro::Task<std::optional<QString>> downloadInstaller(QString downloadUrl, QString sha256,
                                                                std::function<void(double)> onProgress,
                                                                std::function<void(QString)> onStatus);
  // True when the desktop accepted the installer (the opener exited with 0).
  virtual QCoro::Task<bool> launchInstaller(QString installerPath);
  // Never raises; a failure is logged.
  virtual QCoro::Task<void> reportVersion(QString version);

 private:
  QNetworkAccessManager& network();

  BackendCalls& backend_;
  AppLog& log_;
  UrlOpener& opener_;
  std::unique_ptr<QNetworkAccessManager> network_;
};

}  // namespace dorvane
