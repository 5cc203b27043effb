#pragma once

// One installed plugin as the plugin library lists it.
#include <QDateTime>
#include <QString>

#include "skills/plugins/plugin_registration.h"
#include "skills/store/store_plugin_records.h"

namespace dorvane {

struct InstalledPluginInfo {
  PluginRegistration registration;
  QString pluginId;      // the manifest's "pluginId", else its "name" with "-" as "_", else the folder name
  QString pluginName;    // interface.displayName, else the manifest's "name", else the folder name
  QDateTime modifiedAt;  // of the version directory in force
  StorePluginItem item;  // the manifest read as a store record; icon paths resolved, local skills merged
};

}  // namespace dorvane
