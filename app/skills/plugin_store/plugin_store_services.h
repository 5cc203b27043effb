#pragma once

// What the plugin centre page calls: the plugin library on disk, the store, the engine's plugin host and the
// desktop. The page holds them as callables so that its flows can be driven through their failures in tests;
// makePluginStoreServices() puts the application's own objects behind them. Each callable may outlive the page
// (a flow finishes its clean-up after the page has gone), so they hold what they call themselves.
#include <functional>
#include <optional>

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include "common/download_client.h"
#include "skills/plugin_store/plugin_store_state.h"
#include "skills/plugins/borvik_plugins_repository.h"

namespace dorvane {

class PluginHostService;
class Request;

struct PluginStoreServices {
  // The plugin library (the page's own repository).
  std::function<QCoro::Task<QList<InstalledPluginInfo>>()> loadInstalled;
  // Unpacks a downloaded package; the file stays until the install has ended.
  std::function<QCoro::Task<PluginInstallation>(StorePluginItem, DownloadedFile)> installStorePlugin;
  std::function<QCoro::Task<std::optional<QString>>(PluginInstallation)> rollbackInstallation;
  std::function<QCoro::Task<std::optional<QString>>(QString)> uninstallInstalledPlugin;
  // The plugin's folder when it exists.
  std::function<std::optional<QString>(QString)> resolvePluginDirectory;

  // The store.
  std::function<QCoro::Task<QList<StorePluginItem>>()> fetchStorePlugins;
  std::function<QCoro::Task<std::optional<StorePluginItem>>(QString)> fetchPluginDetail;
  std::function<QCoro::Task<std::optional<PluginSkillItem>>(QString, QString)> fetchPluginSkillDetail;
  // The package, written to a file as it arrives; ServicesGoingError once the store's downloads went (a logout).
  std::function<QCoro::Task<DownloadedFile>(QString)> downloadPluginPackage;
  std::function<QCoro::Task<QString>(QString)> downloadSkillMarkdown;

  // The engine's plugin host; plugins are named by their folder name (the registration's plugin id), stored
  // states by their engine name. The states, with `addUnlisted` after adding the installed plugins the engine
  // does not list.
  std::function<QCoro::Task<PluginComponentStatesMap>(bool addUnlisted)> loadComponentStates;
  std::function<QCoro::Task<bool>(QString, bool)> setPluginEnabled;
  std::function<QCoro::Task<bool>(QString, QString, bool)> setPluginSkillEnabled;
  std::function<QCoro::Task<bool>(QString, QString, bool)> setPluginMcpServerEnabled;
  std::function<QCoro::Task<bool>(QString)> registerPlugin;
  std::function<QCoro::Task<bool>(QString)> unregisterPlugin;
  std::function<QCoro::Task<void>(QString)> removePluginState;

  // The desktop: a folder opened with its default application.
  std::function<QCoro::Task<bool>(QString)> openFolder;
};

class Clock;
class StoreDownloads;
class UrlOpener;

// The application's objects behind the page: a repository and a store client of the page's own (over `request` and
// `downloads`, which end its downloads when they go), the host service and the desktop opener. The clock, the
// request client, the host and the opener must outlive every flow of the page, as the application's services do.
PluginStoreServices makePluginStoreServices(Clock& clock, Request& request, StoreDownloads& downloads,
                                            PluginHostService& host, UrlOpener& opener);

}  // namespace dorvane
