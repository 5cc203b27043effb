/*
 * Checks, unpacks and tidies a runtime archive, and finds the program in the result. Checking and
 * extraction share one rule for entries, so a name refused by the check is refused while unpacking
 * too. Failures to open, read or unpack come out as ArchiveError, while an executable that is not
 * found is an empty result.
 */
#include "shell/runtime/runtime_archive.h"

#include <vector>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/zip_extract.h"

namespace dorvane {
namespace {

[[noreturn]] void fail(const QString& message) { throw ArchiveError(message.toStdString()); }

ZipArchive openArchive(const QString& archivePath) {
  try {
    return ZipArchive::fromFile(archivePath);
  } catch (const std::runtime_error& error) {
    fail(QString::fromStdString(error.what()));
  }
}

// Where an entry lands below the install root: its name after the rule; bad names and links refuse the archive.
ZipExtractTarget checkedTarget(const ZipEntryInfo& entry) {
  const std::optional<QString> name = normalizeArchiveEntryName(entry.storedName);
  if (!name) fail(QStringLiteral("Archive contains invalid path: ") + entry.storedName);
  if (entry.isLink) fail(QStringLiteral("Archive contains a link entry: ") + entry.storedName);
  return ZipExtractTarget{*name, false};
}

}  // namespace

// Backslashes are turned first, so the later tests see one separator: "bin\node" becomes
// "bin/node" and "\x" is refused as absolute. Two dots are refused anywhere, even inside a name
// such as "a..b".
std::optional<QString> normalizeArchiveEntryName(const QString& name) {
  QString normalized = name;
  normalized.replace(QLatin1Char('\\'), QLatin1Char('/'));
  normalized = normalized.trimmed();
  if (normalized.isEmpty() || normalized.startsWith(QLatin1Char('/')) || normalized.startsWith(QLatin1String("../")) ||
      normalized.contains(QLatin1String(".."))) {
    return std::nullopt;
  }
  return normalized;
}

QString sha256OfFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) fail(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!hash.addData(&file)) fail(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
  return QString::fromLatin1(hash.result().toHex());
}

void checkArchiveEntries(const QString& archivePath) {
  const ZipArchive archive = openArchive(archivePath);
  // The targets are thrown away; the call matters for its exception, raised before anything is
  // written.
  for (const ZipEntryInfo& entry : archive.entries()) checkedTarget(entry);
}

void extractZipInProcess(const QString& archivePath, const QString& destination) {
  const ZipArchive archive = openArchive(archivePath);
  try {
    archive.extractTo(destination, [](const ZipEntryInfo& entry) { return std::optional(checkedTarget(entry)); });
  } catch (const ArchiveError&) {
    throw;
  } catch (const std::runtime_error& error) {
    fail(QStringLiteral("Failed to extract archive: ") + QString::fromStdString(error.what()));
  }
}

// With version "v1", "v1/bin" moves up to "bin". An entry whose name is already taken in the root
// stays where it is, as does a link, and the folder then remains.
void flattenVersionNestedDirectory(const QString& installRoot, const QString& version) {
  QDir nested(QDir(installRoot).filePath(version));
  if (!nested.exists()) return;
  const QFileInfoList entries =
      nested.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
  for (const QFileInfo& entry : entries) {
    if (entry.isSymLink()) continue;
    const QString target = QDir(installRoot).filePath(entry.fileName());
    // exists() follows links and is false for a broken one, so the link test is needed to see that
    // the name is taken.
    if (QFileInfo(target).exists() || QFileInfo(target).isSymLink()) continue;
    QDir().rename(entry.filePath(), target);
  }
  if (nested.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
    QDir(installRoot).rmdir(version);
  }
}

// The candidates are first tried as paths below the root, in their given order. The search after
// that compares bare file names, so a candidate with a folder in it can match only in the first
// pass.
std::optional<QString> findExecutablePath(const QString& installRoot, const QStringList& candidates) {
  const QDir root(installRoot);
  if (!root.exists()) return std::nullopt;
  for (const QString& candidate : candidates) {
    const QString path = root.filePath(candidate);
    if (QFileInfo(path).isFile()) return path;
  }
  // An explicit stack replaces recursion. A folder's files are tested before its subfolders are
  // opened, and links are skipped, so a link back to a parent cannot make the walk endless.
  std::vector<QString> folders{root.path()};
  while (!folders.empty()) {
    const QString folder = folders.back();
    folders.pop_back();
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name | QDir::DirsLast);
    for (const QFileInfo& entry : entries) {
      if (entry.isSymLink()) continue;
      if (entry.isFile() && candidates.contains(entry.fileName())) return entry.filePath();
      if (entry.isDir()) folders.push_back(entry.filePath());
    }
  }
  return std::nullopt;
}

}  // namespace dorvane
