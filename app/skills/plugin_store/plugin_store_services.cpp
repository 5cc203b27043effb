/*
 * Fills a PluginStoreServices with lambdas that stand between the page and the plugin library, the
 * store client, the engine's host and the desktop. The library and the client are created here and
 * owned jointly by the lambdas that use them, while the host and the opener are only referred to.
 * Installing adds a coroutine around the library's call, the folder lookup adds a check on disk,
 * and loading the component states chooses between two host calls. The other callables just
 * forward their arguments and return what they get.
 */
#include "skills/plugin_store/plugin_store_services.h"

#include <memory>

#include <QFileInfo>

#include "common/url_opener.h"
#include "skills/store/plugins_api.h"

namespace dorvane {
namespace {

// The install holds the package's file until it has ended.
QCoro::Task<PluginInstallation> installDownloadedPlugin(std::shared_ptr<BorvikPluginsRepository> repository,
                                                        StorePluginItem item, DownloadedFile package) {
  // Awaiting here, instead of returning the repository's task, keeps `package` and `repository` in
  // this coroutine's frame until the install finishes. A plain function would destroy both on
  // return, while the install could still need the file.
  co_return co_await repository->installStorePlugin(std::move(item), package.path());
}

}  // namespace

PluginStoreServices makePluginStoreServices(Clock& clock, Request& request, StoreDownloads& downloads,
                                            PluginHostService& host, UrlOpener& opener) {
  // The page's own repository and store client, shared by the callables so that a flow can finish after the page
  // has gone.
  auto repository = std::make_shared<BorvikPluginsRepository>(clock);
  auto api = std::make_shared<PluginsApi>(request, downloads);
  PluginStoreServices services;
  services.loadInstalled = [repository] { return repository->loadInstalled(); };
  // This lambda is no coroutine itself. It copies its capture into the parameters of
  // installDownloadedPlugin(), so a running install does not depend on the closure staying alive.
  services.installStorePlugin = [repository](StorePluginItem item, DownloadedFile package) {
    return installDownloadedPlugin(repository, std::move(item), std::move(package));
  };
  services.rollbackInstallation = [repository](PluginInstallation installation) {
    return repository->rollbackInstallation(std::move(installation));
  };
  services.uninstallInstalledPlugin = [repository](QString pluginId) {
    return repository->uninstallInstalledPlugin(std::move(pluginId));
  };
  services.resolvePluginDirectory = [repository](QString pluginId) -> std::optional<QString> {
    std::optional<QString> folder = repository->resolveInstalledPluginDirectoryPath(pluginId);
    // The disk is asked at each call, so a plugin whose folder was deleted in the meantime, or
    // whose path names a plain file, gives nullopt.
    if (!folder || !QFileInfo(*folder).isDir()) return std::nullopt;
    return folder;
  };

  services.fetchStorePlugins = [api] { return api->fetchStorePlugins(); };
  services.fetchPluginDetail = [api](QString key) { return api->fetchPluginDetail(std::move(key)); };
  services.fetchPluginSkillDetail = [api](QString pluginKey, QString skillKey) {
    return api->fetchPluginSkillDetail(std::move(pluginKey), std::move(skillKey));
  };
  services.downloadPluginPackage = [api](QString address) { return api->downloadPluginPackage(std::move(address)); };
  services.downloadSkillMarkdown = [api](QString address) { return api->downloadSkillMarkdown(std::move(address)); };

  // Capturing a reference parameter by reference binds to the host object itself, so the lambda
  // stays valid after this function returns, for as long as the host lives.
  services.loadComponentStates = [&host](bool addUnlisted) {
    return addUnlisted ? host.refreshPluginComponentStates() : host.loadPluginComponentStates();
  };
  services.setPluginEnabled = [&host](QString pluginId, bool enabled) {
    return host.setPluginEnabled(std::move(pluginId), enabled);
  };
  services.setPluginSkillEnabled = [&host](QString pluginId, QString skill, bool enabled) {
    return host.setPluginSkillEnabled(std::move(pluginId), std::move(skill), enabled);
  };
  services.setPluginMcpServerEnabled = [&host](QString pluginId, QString server, bool enabled) {
    return host.setPluginMcpServerEnabled(std::move(pluginId), std::move(server), enabled);
  };
  services.registerPlugin = [&host](QString pluginId) { return host.registerPlugin(std::move(pluginId)); };
  services.unregisterPlugin = [&host](QString pluginId) { return host.unregisterPlugin(std::move(pluginId)); };
  services.removePluginState = [&host](QString engineName) { return host.removePluginState(std::move(engineName)); };

  services.openFolder = [&opener](QString path) { return opener.openPath(std::move(path)); };
  return services;
}

}  // namespace dorvane
