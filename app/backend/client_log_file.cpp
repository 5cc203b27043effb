/*
 * Appends log lines to client.log and moves the file aside once it is too large. A write opens the
 * file when needed; ensureOpen prepares folder, permissions and file, and rotateIfLarge closes,
 * renames, prunes and opens again. The state they share is file_: null means closed, and after a
 * failed opening the next write tries again.
 */
#include "backend/client_log_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include <QDir>
#include <QFileInfo>

namespace dorvane {
namespace {

constexpr mode_t kClientLogFolderMode = 0700;
constexpr mode_t kClientLogFileMode = 0600;

// Takes group and others' access away from a folder or regular file that has any (links are left alone).
bool narrowClientLogToOwner(const QString& path, mode_t mode) {
  // lstat looks at a link itself, not its target, so a link is recognised before chmod, which
  // would follow it.
  const QByteArray native = QFile::encodeName(path);
  struct stat info {};
  if (::lstat(native.constData(), &info) != 0) return false;
  if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) return true;
  // Mode 0755 has bits in 077 and is changed; 0600 or 0400 has none and stays as it is.
  if ((info.st_mode & 077) == 0) return true;
  return ::chmod(native.constData(), mode) == 0;
}

}  // namespace

ClientLogFile::ClientLogFile(QString directory, Clock& clock, std::function<void(const QString&)> console)
    : directory_(std::move(directory)), clock_(clock), console_(std::move(console)) {}

QString ClientLogFile::filePath() const { return directory_ + QStringLiteral("/client.log"); }

void ClientLogFile::write(const QStringList& lines) {
  // A file left by an earlier run may already be too large, so it is rotated before the first line
  // goes in. Rotation opens the file anew and can fail, hence the second check.
  if (!file_) {
    if (!ensureOpen()) return;
    rotateIfLarge();
    if (!file_) return;
  }
  // All lines go out in one write and one flush, so a short write is found by comparing a single
  // size.
  QByteArray bytes;
  for (const QString& line : lines) bytes += line.toUtf8() + '\n';
  if (file_->write(bytes) != bytes.size() || !file_->flush()) report(QStringLiteral("写入日志文件失败: ") + file_->errorString());
  // At once, not at a later check: however fast lines come, no file grows much past the limit.
  rotateIfLarge();
}

void ClientLogFile::close() { file_.reset(); }

bool ClientLogFile::ensureOpen() {
  // The log holds the user's data: its folder and files are the user's alone, also when an older version made
  // them readable to others.
  const QByteArray folder = QFile::encodeName(directory_);
  // Parents get the usual permissions; the log folder itself is made by mkdir with 0700, so it is
  // never wider, not even briefly. EEXIST is accepted here, and isDir below turns away a plain
  // file of that name.
  const bool made = QDir().mkpath(QFileInfo(directory_).absolutePath()) &&
                    (::mkdir(folder.constData(), kClientLogFolderMode) == 0 || errno == EEXIST);
  if (!made || !QFileInfo(directory_).isDir()) {
    report(QStringLiteral("创建日志目录失败: ") + directory_);
    return false;
  }
  // A folder that cannot be narrowed is reported, but logging goes on.
  if (!narrowClientLogToOwner(directory_, kClientLogFolderMode)) {
    report(QStringLiteral("无法限制日志目录的权限: ") + directory_);
  }
  // Every rotation comes through here again, so the flag keeps the folder scan to once per object.
  // It is set before the loop: a file that fails is not tried again.
  if (!filesNarrowed_) {
    filesNarrowed_ = true;
    for (const QFileInfo& file : QDir(directory_).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
      if (!narrowClientLogToOwner(file.filePath(), kClientLogFileMode)) {
        report(QStringLiteral("无法限制日志文件的权限: ") + file.fileName());
      }
    }
  }
  // Kept local until it is open, so file_ never holds an unopened file.
  auto file = std::make_unique<QFile>(filePath());
  if (!file->open(QIODevice::WriteOnly | QIODevice::Append, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
    report(QStringLiteral("打开日志文件失败: ") + file->errorString());
    return false;
  }
  // The permissions given to open count only for a file it creates; one that was already there
  // keeps its mode until this call.
  if (!narrowClientLogToOwner(filePath(), kClientLogFileMode)) {
    report(QStringLiteral("无法限制日志文件的权限: ") + filePath());
  }
  file_ = std::move(file);
  return true;
}

// Needs file_ to be open, which write makes sure of before both calls.
void ClientLogFile::rotateIfLarge() {
  const QFileInfo current(filePath());
  // Exactly 2097152 bytes stay; one byte more rotates.
  if (!current.exists() || current.size() <= kRotateAboveBytes) return;
  const QString rotated = rotatedName();
  file_->flush();
  file_.reset();
  if (!QFile::rename(filePath(), directory_ + u'/' + rotated)) {
    report(QStringLiteral("日志轮转失败: 无法重命名为 ") + rotated);
  } else {
    pruneRotatedFiles();
  }
  // Done after a failed rename as well: lines then go on into the same large file, and the next
  // write tries the rotation again.
  ensureOpen();
}

QString ClientLogFile::rotatedName() const {
  const QString stamp = clock_.now().toLocalTime().toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss-zzz"));
  QString name = stamp + QStringLiteral(".log");
  // Files that pass the limit within one millisecond: renaming onto the first would fail.
  for (int more = 1; QFileInfo::exists(directory_ + u'/' + name); ++more) {
    // The second file of one millisecond ends in "-1.log", the third in "-2.log".
    name = stamp + QStringLiteral("-%1.log").arg(more);
  }
  return name;
}

void ClientLogFile::pruneRotatedFiles() {
  // Every file here except client.log counts as a rotated one, whatever its name.
  QFileInfoList rotated = QDir(directory_).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
  rotated.removeIf([](const QFileInfo& info) { return info.fileName() == QLatin1String("client.log"); });
  if (rotated.size() <= kRotatedFilesKept) return;
  // Newest first, so what lies from index 5 on is the oldest: of seven files, those at 5 and 6 go.
  std::sort(rotated.begin(), rotated.end(),
            [](const QFileInfo& a, const QFileInfo& b) { return a.lastModified() > b.lastModified(); });
  for (qsizetype i = kRotatedFilesKept; i < rotated.size(); ++i) {
    if (!QFile::remove(rotated[i].absoluteFilePath())) {
      report(QStringLiteral("删除旧日志失败: ") + rotated[i].fileName());
    }
  }
}

void ClientLogFile::report(const QString& problem) {
  if (console_) console_(QStringLiteral("[AppLogger] ") + problem);
}

}  // namespace dorvane
