#pragma once

// A plugin's manifest: where it lies in a candidate directory and how it is read. The engine reads the same
// file, so the location is a contract with it as well. Blocking file work: call it off the GUI thread.
#include <QString>
#include <QVariantMap>

namespace dorvane {

// The manifest folder inside a plugin or version directory; never a version itself.
inline const QString kPluginManifestFolder = QStringLiteral(".zandrel-plugin");

// <directory>/.zandrel-plugin/plugin.json when that file exists, else <directory>/plugin.json (which may not
// exist).
QString resolvePluginManifestPath(const QString& directory);
// The decoded object; empty for a missing file, text that is not JSON, or a value that is not an object.
QVariantMap readPluginManifest(const QString& path);
// The text form of a member, trimmed ("" when absent or null; numbers and flags in their JSON form).
QString manifestText(const QVariantMap& manifest, const QString& key);

}  // namespace dorvane
