#include "account/experts/expert_repository.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "account/experts/expert_api.h"
#include "backend/app_logger.h"
#include "backend/event_tracker.h"
#include "backend/expert_paths.h"
#include "backend/service_lifetime.h"
#include "common/atomic_file.h"
#include "common/bounded_file_read.h"
#include "common/error_text.h"
#include "common/off_thread.h"
#include "common/uncaught_errors.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;

enum class Mode { ensure, refresh };

// What a download of a role file says in the log and the failure report, by why it runs.
struct Wording {
  QString start, written, ended, failed, level, exceptionType;
};

Wording wordingOf(Mode mode) {
  if (mode == Mode::ensure) {
    return {u"[Expert] 开始下载角色文件: "_s, u"[Expert] 角色文件已写入本地: "_s, u"[Expert] 角色文件下载已随服务结束: "_s,
            u"[Expert] 角色文件下载失败: "_s, QString::fromUtf16(kLevelWarning), u"专家角色下载失败"_s};
  }
  return {u"[Expert] 强制更新角色文件: "_s, u"[Expert] 角色文件已更新: "_s, u"[Expert] 角色文件更新已随服务结束: "_s,
          u"[Expert] 角色文件更新失败: "_s, QString::fromUtf16(kLevelError), u"专家角色更新失败"_s};
}

// Downloads the role file and puts it at `path` whole (a temporary file renamed over it, so a second download
// running at the same time never leaves a mixture). Works on copies only: the repository may be gone when the
// download ends.
QCoro::Task<std::optional<QString>> downloadTo(ExpertRepository::Options options, Expert expert, QString path,
                                               Mode mode) {
  const Wording wording = wordingOf(mode);
  try {
    AppLogger::info(wording.start + expert.name + u'(' + expert.id + u") v"_s + expert.version + u" <- "_s +
                    expert.roleFileUrl);
    if (!options.download) throw ExpertRoleFileError(u"角色文件无法下载"_s);
    auto downloading = options.download(expert.roleFileUrl);
    const QString text = co_await downloading;
    auto task = runOffThread([path, bytes = text.toUtf8()] {
      writeOwnerOnlyFileAtomically(ExpertPaths::librariesRootPath().value_or(QString()), path, bytes);
    });
    co_await task;
    AppLogger::info(wording.written + path + u" ("_s + QString::number(text.size()) + u" chars)"_s);
  } catch (const ServicesGoingError&) {
    // Ended with the services (a logout), not failed: nothing to report, nothing written.
    AppLogger::info(wording.ended + expert.id + u" <- "_s + expert.roleFileUrl);
    throw;
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    AppLogger::error(wording.failed + expert.id + u" <- "_s + expert.roleFileUrl, error);
    if (options.tracker) {
      options.tracker->trackSystemExceptionOnPage(wording.level, errorText(error), wording.exceptionType,
                                                  QString::fromLatin1(ExpertRepository::kPageName), error);
    }
    throw;
  }
  co_return path;
}

QCoro::Task<void> ensureIgnoringFailure(ExpertRepository* repository, Expert expert) {
  try {
    auto ensuring = repository->ensureRoleMarkdown(std::move(expert));
    co_await ensuring;
  } catch (...) {
    // Logged and recorded by the download; the next send tries again.
  }
}

// The role file's text; "" when it cannot be read or is larger than a download may bring.
QString readRoleFile(const QString& path) {
  try {
    return QString::fromUtf8(readRegularFile(path, ExpertApi::kMaxRoleFileBytes));
  } catch (const BoundedFileReadError&) {
    return QString();
  }
}

// Where the expert's current role file goes: nothing without HOME; an id that cleans to a name of dots gets no
// place at all (it would name the experts folder or its parent) and fails the call.
std::optional<QString> rolePathOf(const Expert& expert) {
  std::optional<QString> path = ExpertPaths::roleFilePath(expert.id, expert.version);
  if (!path && ExpertPaths::expertsRootPath()) {
    AppLogger::warning(u"[Expert] 专家标识无效，不保存角色文件: "_s + expert.id);
    throw ExpertRoleFileError(u"专家标识无效，无法保存角色文件"_s);
  }
  return path;
}

}  // namespace

ExpertRepository::ExpertRepository(ExpertApi& api, EventTracker* tracker)
    : options_{.download = [&api](QString address) { return api.downloadRoleMarkdown(std::move(address)); },
               .tracker = tracker} {}

QCoro::Task<std::optional<QString>> ExpertRepository::ensureRoleMarkdown(Expert expert) {
  if (!expert.hasRoleFile()) co_return std::nullopt;
  const std::optional<QString> path = rolePathOf(expert);
  if (!path) co_return std::nullopt;
  if (QFileInfo(*path).isFile()) {
    AppLogger::info(u"[Expert] 角色文件已存在本地，跳过下载: "_s + expert.id + u" v"_s + expert.version + u" -> "_s +
                    *path);
    co_return path;
  }
  auto downloading = downloadTo(options_, std::move(expert), *path, Mode::ensure);
  co_return co_await downloading;
}

QCoro::Task<std::optional<QString>> ExpertRepository::refreshRoleMarkdown(Expert expert) {
  if (!expert.hasRoleFile()) co_return std::nullopt;
  const std::optional<QString> path = rolePathOf(expert);
  if (!path) co_return std::nullopt;
  auto downloading = downloadTo(options_, std::move(expert), *path, Mode::refresh);
  co_return co_await downloading;
}

QCoro::Task<QString> ExpertRepository::readRoleMarkdown(Expert expert) {
  if (!expert.hasRoleFile()) co_return QString();
  auto ensuring = ensureRoleMarkdown(std::move(expert));
  const std::optional<QString> path = co_await ensuring;
  if (!path) co_return QString();
  try {
    auto reading = runOffThread([file = *path] { return readRoleFile(file); });
    co_return co_await reading;
  } catch (...) {
    co_return QString();
  }
}

void ExpertRepository::startEnsureRoleMarkdown(const Expert& expert) {
  startDetached(ensureIgnoringFailure(this, expert));
}

QStringList ExpertRepository::localVersions(const QString& expertId) {
  const std::optional<QString> folder = ExpertPaths::expertDirPath(expertId);
  if (!folder) return {};
  const QDir dir(*folder);
  if (!dir.exists()) return {};
  static const QRegularExpression roleFile(QStringLiteral("^role_v(.+)\\.md$"));
  QStringList versions;
  const QFileInfoList entries =
      dir.entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Unsorted);
  for (const QFileInfo& entry : entries) {
    const QRegularExpressionMatch match = roleFile.match(entry.fileName());
    if (match.hasMatch()) versions.append(match.captured(1));
  }
  return versions;
}

bool ExpertRepository::hasUpdate(const Expert& expert) {
  if (!expert.hasRoleFile()) return false;
  const QStringList local = localVersions(expert.id);
  if (local.isEmpty()) return false;
  return !local.contains(ExpertPaths::roleVersionPart(expert.version));
}

}  // namespace dorvane
