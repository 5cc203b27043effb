/*
 * Scripts the services behind the plugin page in memory, so a test decides what is installed, what
 * the store answers and which call fails. services() hands out lambdas that hold a pointer to the
 * world and read its fields when they run, so a field changed after services() was called still
 * counts. Installing, registering, unregistering and uninstalling change `disk` and `engine`
 * separately, which lets a test see a version folder the engine does not know yet, or an engine
 * entry whose folder is gone. A closed gate holds a call between its entry in `calls` and its
 * effect.
 */
#pragma once

// What the plugin centre's tests share: records made in one line, and a small world of plugins (folders with
// their versions, the engine's registrations, the store, stored states) behind PluginStoreServices, which records
// every call and fails where a test tells it to.
#include <optional>
#include <stdexcept>

#include <QHash>
#include <QMap>
#include <QStringList>

#include "skills/plugin_store/plugin_store_services.h"
#include "testing/task_gate.h"

namespace dorvane::testing {

// The version stays at the record's default: addInstalled() fills it in, and the scripted install
// reads an empty one as "0.0.0".
inline StorePluginItem storePlugin(const QString& key, const QString& name) {
  StorePluginItem item;
  item.key = key;
  item.name = name;
  item.isDeleted = QStringLiteral("n");
  return item;
}

// One string serves as key and name; a test that has to tell the two apart sets the name
// afterwards.
inline PluginSkillItem pluginSkill(const QString& key) {
  PluginSkillItem skill;
  skill.key = key;
  skill.name = key;
  return skill;
}

inline PluginMcpServerItem mcpServer(const QString& id) {
  PluginMcpServerItem server;
  server.id = id;
  server.name = id;
  return server;
}

// An installed plugin in the folder `folder` whose manifest names it `engineName` (the folder name when empty).
inline InstalledPluginInfo installedPlugin(const QString& folder, const StorePluginItem& item,
                                           const QString& engineName = {}) {
  // Two ids travel in this record: registration.pluginId is the folder, while info.pluginId and
  // the manifest's "pluginId" are the store key. Give them different values to catch code that
  // mixes them up.
  InstalledPluginInfo info;
  info.registration.pluginId = folder;
  info.registration.manifest = QVariantMap{{QStringLiteral("name"), engineName.isEmpty() ? folder : engineName},
                                           {QStringLiteral("pluginId"), item.key},
                                           {QStringLiteral("version"), item.version}};
  // Folder "alpha" with version "1.2.0" gives "/plugins/alpha/1.2.0", the same pattern that the
  // scripted install returns.
  info.registration.installedPath = QStringLiteral("/plugins/") + folder + QLatin1Char('/') + item.version;
  info.pluginId = item.key;
  info.pluginName = item.name;
  info.item = item;
  return info;
}

// services() captures the address of this object, so the world has to stay where it is and outlive
// both the services and the tasks started from them.
class FakePluginWorld {
 public:
  // A folder in `disk` needs at least one version, because installedInfos() and registerPlugin
  // take the last one without a check.
  struct Folder {
    StorePluginItem item;  // the manifest's record; its version is the newest version folder
    QStringList versions;  // oldest first
  };

  // ---- what is there ----
  QMap<QString, Folder> disk;               // plugin folder -> versions
  // An install leaves this alone; registerPlugin is what copies the newest version in. The
  // difference between the two maps is how a test tells an unpacked update from an active one.
  QMap<QString, QString> engine;            // plugin folder -> the version the engine has
  QList<StorePluginItem> store;
  // A key without an entry is answered with nothing, which is not a failure; detailFailure makes
  // the call throw.
  QHash<QString, StorePluginItem> details;  // the store's detail answers
  QHash<QString, PluginSkillItem> skillDetails;  // "<plugin key>/<skill key>"
  QHash<QString, QByteArray> packages;      // address -> bytes (a missing address fails like a 404)
  QHash<QString, QString> markdown;         // address -> text
  PluginComponentStatesMap states;           // by engine name

  // ---- where it fails ----
  std::optional<QString> listingFailure;
  std::optional<QString> storeFailure;
  // Shared by the plugin detail and the skill detail: once set, both calls throw.
  std::optional<QString> detailFailure;
  // Thrown before the install touches `disk`, so a failed unpack leaves no version folder.
  std::optional<QString> unpackFailure;
  bool unregisterAnswer = true;
  bool registerAnswer = true;
  // One answer for the plugin, skill and MCP server switches. They change no stored state, so a
  // test that wants new states after a switch sets them itself.
  bool switchAnswer = true;
  // Comes back as the call's answer instead of being thrown, unlike the failures above.
  std::optional<QString> uninstallFailure;
  // Switch answers, package downloads and folder deletions wait here while they are closed.
  TaskGate switchGate;
  TaskGate downloadGate;
  TaskGate uninstallGate;

  // Every call, in order ("setPluginEnabled alpha true", "registerPlugin alpha", …).
  QStringList calls;
  // Whether each read of the component states asked for the unlisted plugins to be added, in order.
  QList<bool> statesAddedUnlisted;

  // Builds the state after a finished install: one version folder, known to the engine. A second
  // call for the same folder replaces its versions instead of adding one, and the store and the
  // stored states are left alone.
  void addInstalled(const QString& folder, StorePluginItem item, const QString& version) {
    item.version = version;
    disk.insert(folder, Folder{item, {version}});
    engine.insert(folder, version);
  }

  // Answers in the order of the folder names, as QMap sorts its keys. The version is the newest on
  // disk and not the engine's, so an update shows here before it is registered.
  QList<InstalledPluginInfo> installedInfos() const {
    QList<InstalledPluginInfo> infos;
    for (auto it = disk.constBegin(); it != disk.constEnd(); ++it) {
      StorePluginItem item = it->item;
      item.version = it->versions.last();
      infos.append(installedPlugin(it.key(), item));
    }
    return infos;
  }

  PluginStoreServices services();
};

// ---- the world's answers ----

namespace detail {

inline QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// The exception surfaces where the caller awaits this task, so the calling service fails with the
// same text and its later steps do not run.
inline QCoro::Task<void> fail(const std::optional<QString>& failure) {
  if (failure) throw std::runtime_error(failure->toStdString());
  co_return;
}

}  // namespace detail

inline PluginStoreServices FakePluginWorld::services() {
  using detail::flag;
  FakePluginWorld* world = this;
  PluginStoreServices s;
  s.loadInstalled = [world]() -> QCoro::Task<QList<InstalledPluginInfo>> {
    world->calls << QStringLiteral("loadInstalled");
    // The call is noted before the failure is thrown, so `calls` holds failed attempts too.
    co_await detail::fail(world->listingFailure);
    co_return world->installedInfos();
  };
  s.loadComponentStates = [world](bool addUnlisted) -> QCoro::Task<PluginComponentStatesMap> {
    world->calls << QStringLiteral("loadComponentStates");
    world->statesAddedUnlisted << addUnlisted;
    co_return PluginComponentStatesMap(world->states);  // a copy: the task moves what it is given
  };
  s.fetchStorePlugins = [world]() -> QCoro::Task<QList<StorePluginItem>> {
    world->calls << QStringLiteral("fetchStorePlugins");
    co_await detail::fail(world->storeFailure);
    co_return QList<StorePluginItem>(world->store);
  };
  s.fetchPluginDetail = [world](QString key) -> QCoro::Task<std::optional<StorePluginItem>> {
    world->calls << QStringLiteral("fetchPluginDetail ") + key;
    co_await detail::fail(world->detailFailure);
    const auto found = world->details.constFind(key);
    co_return found == world->details.constEnd() ? std::nullopt : std::optional<StorePluginItem>(*found);
  };
  s.fetchPluginSkillDetail = [world](QString pluginKey, QString skillKey) -> QCoro::Task<std::optional<PluginSkillItem>> {
    world->calls << QStringLiteral("fetchPluginSkillDetail ") + pluginKey + QLatin1Char(' ') + skillKey;
    co_await detail::fail(world->detailFailure);
    const auto found = world->skillDetails.constFind(pluginKey + QLatin1Char('/') + skillKey);
    co_return found == world->skillDetails.constEnd() ? std::nullopt : std::optional<PluginSkillItem>(*found);
  };
  s.downloadPluginPackage = [world](QString address) -> QCoro::Task<DownloadedFile> {
    world->calls << QStringLiteral("downloadPluginPackage ") + address;
    co_await world->downloadGate.pass();
    // Looked up after the gate, so a test can add or remove a package while the download waits.
    if (!world->packages.contains(address)) throw std::runtime_error("HTTP 404");
    // The scripted install reads no file.
    co_return DownloadedFile(nullptr, address, world->packages.value(address).size());
  };
  s.downloadSkillMarkdown = [world](QString address) -> QCoro::Task<QString> {
    world->calls << QStringLiteral("downloadSkillMarkdown ") + address;
    if (!world->markdown.contains(address)) throw std::runtime_error("HTTP 404");
    co_return world->markdown.value(address);
  };
  s.installStorePlugin = [world](StorePluginItem item, DownloadedFile) -> QCoro::Task<PluginInstallation> {
    const QString version = item.version.isEmpty() ? QStringLiteral("0.0.0") : item.version;
    world->calls << QStringLiteral("installStorePlugin ") + item.key + QLatin1Char(' ') + version;
    co_await detail::fail(world->unpackFailure);
    // Creates the folder when this is the first version, which is why it comes after the failure
    // check.
    Folder& folder = world->disk[item.key];
    // An update keeps the record the folder was made with; installedInfos() puts the newest
    // version into its own copy.
    if (folder.versions.isEmpty()) folder.item = item;
    folder.versions.append(version);
    co_return PluginInstallation{item.key, QStringLiteral("/plugins/") + item.key + QLatin1Char('/') + version};
  };
  s.rollbackInstallation = [world](PluginInstallation installation) -> QCoro::Task<std::optional<QString>> {
    world->calls << QStringLiteral("rollbackInstallation ") + installation.directoryPath;
    Folder& folder = world->disk[installation.pluginId];
    // The last path segment is the version: "/plugins/alpha/2.0.0" takes "2.0.0" out of the list.
    folder.versions.removeAll(installation.directoryPath.section(QLatin1Char('/'), -1));
    // Keeps the rule that a folder has a version, and also clears the empty entry that the lookup
    // above makes for an unknown id.
    if (folder.versions.isEmpty()) world->disk.remove(installation.pluginId);
    co_return std::nullopt;
  };
  s.uninstallInstalledPlugin = [world](QString pluginId) -> QCoro::Task<std::optional<QString>> {
    world->calls << QStringLiteral("uninstallInstalledPlugin ") + pluginId;
    co_await world->uninstallGate.pass();
    // A failed delete keeps the folder. Success leaves the engine entry and the stored states,
    // which have calls of their own.
    if (world->uninstallFailure) co_return std::optional<QString>(world->uninstallFailure);
    world->disk.remove(pluginId);
    co_return std::nullopt;
  };
  // Answers for any id and leaves no entry in `calls`.
  s.resolvePluginDirectory = [](QString pluginId) -> std::optional<QString> {
    return QStringLiteral("/plugins/") + pluginId;
  };
  s.setPluginEnabled = [world](QString pluginId, bool enabled) -> QCoro::Task<bool> {
    world->calls << QStringLiteral("setPluginEnabled ") + pluginId + QLatin1Char(' ') + flag(enabled);
    co_await world->switchGate.pass();
    // Read after the gate, so a test may change the answer while the switch is still waiting.
    co_return world->switchAnswer;
  };
  s.setPluginSkillEnabled = [world](QString pluginId, QString skill, bool enabled) -> QCoro::Task<bool> {
    world->calls << QStringLiteral("setPluginSkillEnabled ") + pluginId + QLatin1Char(' ') + skill + QLatin1Char(' ') +
                        flag(enabled);
    co_await world->switchGate.pass();
    co_return world->switchAnswer;
  };
  s.setPluginMcpServerEnabled = [world](QString pluginId, QString server, bool enabled) -> QCoro::Task<bool> {
    world->calls << QStringLiteral("setPluginMcpServerEnabled ") + pluginId + QLatin1Char(' ') + server +
                        QLatin1Char(' ') + flag(enabled);
    co_await world->switchGate.pass();
    co_return world->switchAnswer;
  };
  s.registerPlugin = [world](QString pluginId) -> QCoro::Task<bool> {
    world->calls << QStringLiteral("registerPlugin ") + pluginId;
    if (!world->registerAnswer || !world->disk.contains(pluginId)) co_return false;
    // As the host does: the newest version goes in and the older folders go.
    Folder& folder = world->disk[pluginId];
    world->engine.insert(pluginId, folder.versions.last());
    // Versions 1.0.0 and 2.0.0 become 2.0.0 alone, so a rollback of 2.0.0 after this point would
    // remove the whole folder.
    folder.versions = QStringList{folder.versions.last()};
    co_return true;
  };
  s.unregisterPlugin = [world](QString pluginId) -> QCoro::Task<bool> {
    world->calls << QStringLiteral("unregisterPlugin ") + pluginId;
    // False also for a plugin the engine does not have, so a second unregister fails even while
    // unregisterAnswer is true.
    if (!world->unregisterAnswer || !world->engine.contains(pluginId)) co_return false;
    world->engine.remove(pluginId);
    co_return true;
  };
  s.removePluginState = [world](QString engineName) -> QCoro::Task<void> {
    world->calls << QStringLiteral("removePluginState ") + engineName;
    world->states.remove(engineName);
    co_return;
  };
  s.openFolder = [world](QString path) -> QCoro::Task<bool> {
    world->calls << QStringLiteral("openFolder ") + path;
    co_return true;
  };
  return s;
}

}  // namespace dorvane::testing
