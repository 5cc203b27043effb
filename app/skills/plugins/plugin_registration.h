#pragma once

// A plugin in the form handed to the engine: the plugin folder's name, the manifest of the version in force and
// that version's directory.
#include <QString>
#include <QVariantMap>

namespace dorvane {

struct PluginRegistration {
  QString pluginId;       // the plugin folder's name
  QVariantMap manifest;   // the chosen version's manifest object
  QString installedPath;  // the chosen version's directory: a version folder, or the plugin folder itself

  // The engine name: the manifest's "name" (text form, trimmed) when non-empty, else the last component of
  // installedPath. It keys the engine's plugin table and plugins_state.json.
  QString name() const;

  bool operator==(const PluginRegistration&) const = default;
};

}  // namespace dorvane
