#include "account/experts/expert_repository.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

#include "backend/app_logger.h"
#include "backend/event_tracker.h"
#include "common/uncaught_errors.h"

namespace dorvane {
namespace {

QCoro::Task<void> ensureIgnoringFailure(ExpertRepository* repository, Expert expert) {
  try {
    auto ensure = repository->ensureRoleFile(std::move(expert));
    co_await ensure;
  } catch (...) {
    // Logged and tracked by ensureRoleFile; the next send tries again.
  }
}

void writeAtomically(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    throw std::runtime_error("cannot write the role file " + path.toStdString() + ": " +
                             file.errorString().toStdString());
  }
}

}  // namespace

QString ExpertRepository::roleFilePath(const Expert& expert) const {
  const QString name = QString::fromLatin1(QUrl::toPercentEncoding(expert.id.trimmed()));
  // "." and ".." are left alone by the encoding; the suffix keeps them plain file names.
  return QDir(options_.roleFolder).filePath(name + QStringLiteral(".md"));
}

QCoro::Task<std::optional<QString>> ExpertRepository::ensureRoleFile(Expert expert) {
  const QString url = expert.roleFileUrl.trimmed();
  if (url.isEmpty() || expert.id.trimmed().isEmpty()) co_return std::nullopt;
  const QString path = roleFilePath(expert);
  if (QFileInfo(path).isFile()) co_return path;
  try {
    if (!options_.download) throw std::runtime_error("no expert download configured");
    auto download = options_.download(url);
    const QByteArray bytes = co_await download;
    writeAtomically(path, bytes);
  } catch (const std::exception& error) {
    const QString message = QStringLiteral("[EXPERT] 角色文件下载失败: ") + expert.id + QStringLiteral(": ") +
                            QString::fromUtf8(error.what());
    AppLogger::warning(message);
    if (options_.tracker) {
      options_.tracker->trackSystemException(QString::fromUtf16(kLevelError), message, QStringLiteral("专家角色文件下载失败"),
                                             std::current_exception());
    }
    throw;
  }
  co_return path;
}

QCoro::Task<QString> ExpertRepository::readRoleMarkdown(Expert expert) {
  std::optional<QString> path;
  try {
    auto ensure = ensureRoleFile(std::move(expert));
    path = co_await ensure;
  } catch (...) {
    co_return QString();
  }
  if (!path) co_return QString();
  QFile file(*path);
  if (!file.open(QIODevice::ReadOnly)) co_return QString();
  co_return QString::fromUtf8(file.readAll());
}

void ExpertRepository::ensureRoleMarkdown(const Expert& expert) {
  startDetached(ensureIgnoringFailure(this, expert));
}

}  // namespace dorvane
