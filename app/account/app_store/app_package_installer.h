#pragma once

// Where store applications live on this machine (~/.vellomir/apps/<id>) and the installer's three actions. This
// platform installs, launches and uninstalls nothing: each action fails at once with UnsupportedOperationError.
#include <qcoro/qcorotask.h>

#include <QProcessEnvironment>
#include <QString>
#include <optional>
#include <stdexcept>

#include "account/app_store/store_app_item.h"

namespace dorvane {

// An action this platform does not offer; what() is "Unsupported operation: " followed by the message.
class UnsupportedOperationError : public std::runtime_error {
 public:
  explicit UnsupportedOperationError(const QString& message)
      : std::runtime_error(("Unsupported operation: " + message).toStdString()) {}
};

class AppPackageInstaller {
 public:
  // The home folder is USERPROFILE when that variable is set, else HOME (both trimmed).
  explicit AppPackageInstaller(QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());
  virtual ~AppPackageInstaller() = default;

  // <home>/.vellomir/apps, or none when the chosen home is empty. A found root is kept for the object's life; a
  // missing one is looked up again on the next call.
  std::optional<QString> appsRoot();
  static QString _sanitizeDirName(const QString& name);
  static QString installDirName(const StoreAppItem& app) { return _sanitizeDirName(app.appId); }
  std::optional<QString> installBasePath(const StoreAppItem& app);
  // The install folder exists as a directory.
  bool hasInstallFolder(const StoreAppItem& app);

  virtual QCoro::Task<void> installStoreApp(StoreAppItem app);
  virtual QCoro::Task<void> launchInstalledApp(StoreAppItem app);
  virtual QCoro::Task<void> uninstallStoreApp(StoreAppItem app);

 private:
  QProcessEnvironment environment_;
  std::optional<QString> appsRoot_;
};

}  // namespace dorvane
