/*
 * Cleans a zip entry's stored name and refuses a result that is empty or still leads out of the
 * target folder.
 */
#include "skills/plugins/plugin_zip_entry_path.h"

#include "common/zip_extract.h"

namespace dorvane {

std::optional<QString> normalizePluginZipEntryPath(const QString& name) {
  const QString cleaned = cleanZipEntryPath(name);
  // The slash in "../" matters: "..a/b" begins with two dots but is an ordinary folder name and
  // passes.
  if (cleaned.isEmpty() || cleaned == QLatin1String("..") || cleaned.startsWith(QLatin1String("../"))) {
    return std::nullopt;
  }
  return cleaned;
}

}  // namespace dorvane
