/*
 * Maps a store app to its folder under the home directory and tells from that folder alone whether
 * the app is installed. The folder lookups go through appsRoot, so without a home there is no path
 * and no app counts as installed.
 */
#include "account/app_store/app_package_installer.h"

#include <QDir>
#include <QFileInfo>

namespace dorvane {

AppPackageInstaller::AppPackageInstaller(QProcessEnvironment environment) : environment_(std::move(environment)) {}

std::optional<QString> AppPackageInstaller::appsRoot() {
  if (appsRoot_) return appsRoot_;
  const QString variable =
      environment_.contains(QStringLiteral("USERPROFILE")) ? QStringLiteral("USERPROFILE") : QStringLiteral("HOME");
  const QString home = environment_.value(variable).trimmed();
  if (home.isEmpty()) return std::nullopt;
  appsRoot_ = QDir(home).filePath(QStringLiteral(".vellomir/apps"));
  return appsRoot_;
}

// Works on a copy and replaces one character with one underscore, so "a/b:c" becomes "a_b_c"; a
// name of spaces alone becomes "app".
QString AppPackageInstaller::_sanitizeDirName(const QString& name) {
  QString safe = name;
  for (QChar& c : safe) {
    if (QStringView(u"<>:\"/\\|?*").contains(c)) c = u'_';
  }
  safe = safe.trimmed();
  return safe.isEmpty() ? QStringLiteral("app") : safe;
}

std::optional<QString> AppPackageInstaller::installBasePath(const StoreAppItem& app) {
  const std::optional<QString> root = appsRoot();
  if (!root) return std::nullopt;
  return QDir(*root).filePath(installDirName(app));
}

bool AppPackageInstaller::hasInstallFolder(const StoreAppItem& app) {
  const std::optional<QString> path = installBasePath(app);
  return path && QFileInfo(*path).isDir();
}

QCoro::Task<void> AppPackageInstaller::installStoreApp(StoreAppItem) {
  throw UnsupportedOperationError(QStringLiteral("应用商店安装目前仅支持 Windows"));
  // Never reached, but it makes the function a coroutine: the exception is kept in the task and
  // thrown where it is awaited, not at the call.
  co_return;
}

QCoro::Task<void> AppPackageInstaller::launchInstalledApp(StoreAppItem) {
  throw UnsupportedOperationError(QStringLiteral("应用商店启动目前仅支持 Windows"));
  co_return;
}

QCoro::Task<void> AppPackageInstaller::uninstallStoreApp(StoreAppItem) {
  throw UnsupportedOperationError(QStringLiteral("应用商店卸载目前仅支持 Windows"));
  co_return;
}

}  // namespace dorvane
