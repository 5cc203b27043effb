#pragma once

// Folder names and paths of the plugin library: which plugin ids may name a folder, how store keys and version
// texts become folder names, and which paths count as a plugin folder's direct children.
#include <optional>

#include <QString>

namespace dorvane {

// The skill library's folder-name rule (validLibraryFolderName): an id never reaches outside
// the plugins folder.
std::optional<QString> validatePluginFolderName(const QString& name);

// A store key or version text as a folder name: trimmed and lower-cased; < > : " / \ | ? * and control characters
// become "_", runs of "_" collapse into one, trailing dots go, and the rest is trimmed again. May be empty.
QString sanitizePluginDirName(const QString& text);

// The path made absolute (against the working folder) and normalised; links are not resolved.
QString normalizedAbsolutePath(const QString& path);
// Whether the normalised absolute parent of `child` is the normalised absolute `parent`.
bool isDirectChildPath(const QString& child, const QString& parent);

}  // namespace dorvane
