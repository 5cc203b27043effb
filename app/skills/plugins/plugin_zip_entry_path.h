#pragma once

// The relative path a plugin package's zip entry is unpacked to.
#include <optional>

#include <QString>

namespace dorvane {

// The stored name cleaned as every zip entry is (cleanZipEntryPath of common/zip_extract.h: "\" read as "/",
// trimmed, leading "/" stripped, "." and empty segments dropped, each "x/.." pair resolved).
// Nothing for an empty name or one that climbs out ("..", "../x", "a/../../x"): such entries are skipped.
std::optional<QString> normalizePluginZipEntryPath(const QString& name);

}  // namespace dorvane
