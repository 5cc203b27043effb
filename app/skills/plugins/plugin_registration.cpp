/*
 * Settles a plugin's engine name from its manifest or its directory.
 */
#include "skills/plugins/plugin_registration.h"

#include <QDir>
#include <QFileInfo>

#include "skills/plugins/plugin_manifest.h"

namespace dorvane {

QString PluginRegistration::name() const {
  const QString manifestName = manifestText(manifest, QStringLiteral("name"));
  if (!manifestName.isEmpty()) return manifestName;
  // Without the cleaning, a trailing slash as in "/p/kit/1.0.0/" would give an empty file name.
  return QFileInfo(QDir::cleanPath(installedPath)).fileName();
}

}  // namespace dorvane
