#include "shell/runtime/runtime_archive.h"

#include <sys/stat.h>
#include <zip.h>

#include <memory>
#include <vector>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace dorvane {
namespace {

constexpr qint64 kCopyChunk = 1 << 16;

struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;

struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

QString zipErrorText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  const QString text = QString::fromUtf8(zip_error_strerror(&error));
  zip_error_fini(&error);
  return text;
}

[[noreturn]] void fail(const QString& message) { throw ArchiveError(message.toStdString()); }

ZipHandle openArchive(const QString& archivePath) {
  if (QFileInfo(archivePath).size() == 0) fail(QStringLiteral("Archive file is empty"));
  int code = 0;
  zip_t* archive = zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY, &code);
  if (archive == nullptr) fail(QStringLiteral("Failed to extract archive: ") + zipErrorText(code));
  return ZipHandle(archive);
}

struct Entry {
  QString storedName;
  QString name;  // normalised
};

// The entry's name after the rule, refusing bad names and links.
Entry checkedEntry(zip_t* archive, zip_uint64_t index) {
  const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
  if (raw == nullptr) fail(QStringLiteral("Failed to extract archive: ") + QString::fromUtf8(zip_strerror(archive)));
  Entry entry{QString::fromUtf8(raw), QString()};
  const std::optional<QString> name = normalizeArchiveEntryName(entry.storedName);
  if (!name) fail(QStringLiteral("Archive contains invalid path: ") + entry.storedName);
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) == 0 && system == ZIP_OPSYS_UNIX &&
      S_ISLNK(attributes >> 16)) {
    fail(QStringLiteral("Archive contains a link entry: ") + entry.storedName);
  }
  entry.name = *name;
  return entry;
}

// The destination joined with the entry's name, checked once more to lie inside the destination.
QString targetFor(const QString& destination, const Entry& entry) {
  const QString root = QDir::cleanPath(QDir(destination).absolutePath());
  const QString target = QDir::cleanPath(root + QLatin1Char('/') + entry.name);
  if (!target.startsWith(root + QLatin1Char('/'))) fail(QStringLiteral("Archive contains invalid path: ") + entry.storedName);
  return target;
}

void writeEntry(zip_t* archive, zip_uint64_t index, const QString& target, const Entry& entry) {
  if (!QDir().mkpath(QFileInfo(target).path())) fail(QStringLiteral("Cannot create the folder of ") + target);
  std::unique_ptr<zip_file_t, ZipFileCloser> source(zip_fopen_index(archive, index, 0));
  if (!source) fail(QStringLiteral("Failed to extract archive: ") + QString::fromUtf8(zip_strerror(archive)));
  QFile file(target);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    fail(QStringLiteral("Cannot write %1: %2").arg(target, file.errorString()));
  }
  std::vector<char> buffer(kCopyChunk);
  for (;;) {
    const zip_int64_t read = zip_fread(source.get(), buffer.data(), buffer.size());
    if (read < 0) {
      fail(QStringLiteral("Failed to extract archive: %1: %2")
               .arg(entry.storedName, QString::fromUtf8(zip_file_strerror(source.get()))));
    }
    if (read == 0) break;
    if (file.write(buffer.data(), read) != read) fail(QStringLiteral("Cannot write %1: %2").arg(target, file.errorString()));
  }
  if (!file.flush()) fail(QStringLiteral("Cannot write %1: %2").arg(target, file.errorString()));
}

}  // namespace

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
  const ZipHandle archive = openArchive(archivePath);
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t index = 0; index < count; ++index) checkedEntry(archive.get(), static_cast<zip_uint64_t>(index));
}

void extractZipInProcess(const QString& archivePath, const QString& destination) {
  const ZipHandle archive = openArchive(archivePath);
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const Entry entry = checkedEntry(archive.get(), index);
    const QString target = targetFor(destination, entry);
    if (entry.name.endsWith(QLatin1Char('/'))) {
      if (!QDir().mkpath(target)) fail(QStringLiteral("Cannot create ") + target);
    } else {
      writeEntry(archive.get(), index, target, entry);
    }
  }
}

void flattenVersionNestedDirectory(const QString& installRoot, const QString& version) {
  QDir nested(QDir(installRoot).filePath(version));
  if (!nested.exists()) return;
  const QFileInfoList entries =
      nested.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
  for (const QFileInfo& entry : entries) {
    if (entry.isSymLink()) continue;
    const QString target = QDir(installRoot).filePath(entry.fileName());
    if (QFileInfo(target).exists() || QFileInfo(target).isSymLink()) continue;
    QDir().rename(entry.filePath(), target);
  }
  if (nested.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
    QDir(installRoot).rmdir(version);
  }
}

std::optional<QString> findExecutablePath(const QString& installRoot, const QStringList& candidates) {
  const QDir root(installRoot);
  if (!root.exists()) return std::nullopt;
  for (const QString& candidate : candidates) {
    const QString path = root.filePath(candidate);
    if (QFileInfo(path).isFile()) return path;
  }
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
