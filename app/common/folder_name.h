#pragma once

// Whether a name made from outside text (a store key, an expert id, a folder name someone sent) can name one folder
// inside another: not empty, not "." or ".." (they name the folder itself or its parent), and without "/" or "\".
// Callers clean or trim the name first and refuse it when this is false.
#include <QString>

namespace dorvane {

inline bool isSingleFolderName(const QString& name) {
  return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
         !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

}  // namespace dorvane
