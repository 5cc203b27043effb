#include "skills/plugins/borvik_plugins_repository.h"

#include <stdexcept>

namespace dorvane {

std::optional<QString> BorvikPluginsRepository::resolveInstalledPluginDirectoryPath(const QString&) const {
  return std::nullopt;
}

QCoro::Task<std::optional<PluginRegistration>> BorvikPluginsRepository::loadRegistration(QString) {
  co_return std::nullopt;
}

QCoro::Task<QList<PluginRegistration>> BorvikPluginsRepository::loadRegistrations() { co_return {}; }

QCoro::Task<BorvikPluginsRepository::Failure> BorvikPluginsRepository::uninstallPreviousVersions(QString, QString) {
  co_return QStringLiteral("无效的插件版本目录");
}

QCoro::Task<BorvikPluginsRepository::Failure> BorvikPluginsRepository::rollbackInstallation(PluginInstallation) {
  co_return QStringLiteral("无效的插件版本目录");
}

QCoro::Task<BorvikPluginsRepository::Failure> BorvikPluginsRepository::uninstallInstalledPlugin(QString) {
  co_return QStringLiteral("无效的插件目录名");
}

}  // namespace dorvane
