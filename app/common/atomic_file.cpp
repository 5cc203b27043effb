#include "common/atomic_file.h"

#include <stdexcept>

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace dorvane {

void writeFileAtomically(const QString& path, const QByteArray& bytes) {
  const auto fail = [&path](const QString& reason) {
    throw std::runtime_error(QStringLiteral("cannot write %1: %2").arg(path, reason).toStdString());
  };
  const QString folder = QFileInfo(path).absolutePath();
  if (!QDir().mkpath(folder)) fail(QStringLiteral("cannot create the folder %1").arg(folder));
  if (QFileInfo(path).isDir()) fail(QStringLiteral("a folder is in the way"));
  // QSaveFile writes a temporary file beside the target, flushes it to disk and renames it over the target.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) fail(file.errorString());
  if (file.write(bytes) != bytes.size()) {
    const QString reason = file.errorString();
    file.cancelWriting();
    fail(reason);
  }
  if (!file.commit()) fail(file.errorString());
}

}  // namespace dorvane
