#include "common/atomic_file.h"

#include <sys/stat.h>

#include <stdexcept>

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include "common/private_files.h"

namespace dorvane {
namespace {

enum class NewFileMode { usual, ownerOnly };

void replaceFile(const QString& path, const QByteArray& bytes, NewFileMode mode) {
  const auto fail = [&path](const QString& reason) {
    throw std::runtime_error(QStringLiteral("cannot write %1: %2").arg(path, reason).toStdString());
  };
  const QString folder = QFileInfo(path).absolutePath();
  if (!QDir().mkpath(folder)) fail(QStringLiteral("cannot create the folder %1").arg(folder));
  if (QFileInfo(path).isDir()) fail(QStringLiteral("a folder is in the way"));
  // QSaveFile writes a temporary file beside the target, flushes it to disk and renames it over the target.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) fail(file.errorString());
  // The temporary file takes the old file's modes; it is narrowed before a byte of the new content is in it.
  if (mode == NewFileMode::ownerOnly && ::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0) {
    file.cancelWriting();
    fail(QStringLiteral("cannot make the file private"));
  }
  if (file.write(bytes) != bytes.size()) {
    const QString reason = file.errorString();
    file.cancelWriting();
    fail(reason);
  }
  if (!file.commit()) fail(file.errorString());
}

}  // namespace

void writeFileAtomically(const QString& path, const QByteArray& bytes) {
  replaceFile(path, bytes, NewFileMode::usual);
}

void writeOwnerOnlyFileAtomically(const QString& root, const QString& path, const QByteArray& bytes) {
  try {
    makeOwnerOnlyFolders(root, QFileInfo(path).absolutePath());
  } catch (const std::exception& error) {
    throw std::runtime_error(QStringLiteral("cannot write %1: ").arg(path).toStdString() + error.what());
  }
  replaceFile(path, bytes, NewFileMode::ownerOnly);
}

}  // namespace dorvane
