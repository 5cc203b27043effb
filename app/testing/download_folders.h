#pragma once

// The folders that downloads to files (DownloadClient::getToFile) have made below a temporary folder: a test points
// TMPDIR at a folder of its own and finds each download's folder, and what is left of it, there.
#include <QDir>
#include <QString>
#include <QStringList>

namespace dorvane::testing {

inline QStringList downloadFoldersIn(const QString& temporary) {
  return QDir(temporary).entryList({QStringLiteral("dorvane-download-*")}, QDir::Dirs | QDir::Hidden);
}

}  // namespace dorvane::testing
