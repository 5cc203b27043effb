#pragma once

// The local plugin library below ~/.vellomir/plugins: one folder a plugin (named by its sanitised store key),
// inside it one folder a version, each with its manifest .zandrel-plugin/plugin.json (or plugin.json). The
// repository keeps no state; every operation does its file work off the GUI thread. Operations whose failure the
// user reads answer nothing on success and otherwise the text to show.
#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include "common/clock.h"
#include "skills/plugins/plugin_registration.h"

namespace dorvane {

struct InstalledPluginInfo;
struct StorePluginItem;

// What an install put on disk.
struct PluginInstallation {
  QString pluginId;       // the plugin folder's name
  QString directoryPath;  // the new version folder

  bool operator==(const PluginInstallation&) const = default;
};

class BorvikPluginsRepository {
 public:
  using Failure = std::optional<QString>;

  // `clock` times the wait after plugin processes were asked to end; it must outlive the repository.
  explicit BorvikPluginsRepository(Clock& clock = systemClock()) : clock_(&clock) {}

  // The plugins folder joined with the validated plugin id; nothing without HOME or for a rejected id (empty,
  // "." or "..", holding "/" or "\"). The folder need not exist.
  std::optional<QString> resolveInstalledPluginDirectoryPath(const QString& pluginId) const;

  // The version in force of one plugin folder: the highest version holding a usable manifest (equal versions:
  // the most recently modified). Nothing for a rejected id, a missing folder or no usable manifest.
  QCoro::Task<std::optional<PluginRegistration>> loadRegistration(QString pluginId);
  // Every installed plugin, newest version directory first. A file-system error fails the listing.
  QCoro::Task<QList<InstalledPluginInfo>> loadInstalled();
  // The registrations of loadInstalled(), in its order.
  QCoro::Task<QList<PluginRegistration>> loadRegistrations();
  // Deletes the plugin's other version folders (links themselves, never their targets) after `keptDirectory`
  // was registered.
  QCoro::Task<Failure> uninstallPreviousVersions(QString pluginId, QString keptDirectory);

  // Unpacks the store package in the file `packagePath` into a new version folder and completes its manifest
  // ("pluginId", "version"); the file must stay until the task ends.
  // Throws std::runtime_error with the text to show; a failure after the version folder was made removes it
  // again (and the plugin folder when that is left empty).
  QCoro::Task<PluginInstallation> installStorePlugin(StorePluginItem item, QString packagePath);
  QCoro::Task<Failure> rollbackInstallation(PluginInstallation installation);
  // Ends the processes whose arguments name the plugin folder, then deletes the folder (once more after ending
  // them again when the first delete fails).
  QCoro::Task<Failure> uninstallInstalledPlugin(QString pluginId);

 private:
  Clock* clock_;
};

}  // namespace dorvane
