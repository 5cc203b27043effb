#pragma once

// QString paths as std::filesystem paths and back, in the file-system encoding.
#include <filesystem>

#include <QByteArray>
#include <QFile>
#include <QString>

namespace dorvane {

inline std::filesystem::path toFsPath(const QString& path) {
  return std::filesystem::path(QFile::encodeName(path).toStdString());
}
inline QString fromFsPath(const std::filesystem::path& path) {
  return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

}  // namespace dorvane
