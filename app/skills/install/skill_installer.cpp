// The installer half of BorvikSkillsRepository: store packages, picked files, markdown text and folders go into the
// skills folder; an installed skill is replaced from a newer package or uninstalled. The file work runs off the GUI
// thread; after a successful change the library is listed again so its metadata and index files follow.
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include "backend/app_logger.h"
#include "backend/expert_paths.h"
#include "common/bounded_file_read.h"
#include "common/off_thread.h"
#include "common/private_files.h"
#include "common/remove_tree.h"
#include "common/zip_extract.h"
#include "skills/install/skill_dir_names.h"
#include "skills/install/skill_folder_copy.h"
#include "skills/install/skill_zip_package.h"
#include "skills/library/borvik_skills_repository.h"
#include "skills/library/library_size_limits.h"
#include "skills/library/skill_paths.h"

namespace dorvane {
namespace skill_installer {

using Failure = BorvikSkillsRepository::Failure;

const QString kNoHomeMessage = QStringLiteral("无法解析用户主目录");
const QString kEmptyZipMessage = QStringLiteral("zip 文件为空");
const QString kInvalidFolderMessage = QStringLiteral("无效的技能目录名");
const QString kMissingFolderMessage = QStringLiteral("技能目录不存在");

QString exceptionText(const std::exception& error) { return QString::fromUtf8(error.what()); }

qint64 nowMilliseconds() { return QDateTime::currentMSecsSinceEpoch(); }

// Used for the names of staging and backup folders, where milliseconds would collide more easily;
// metadata gets nowMilliseconds.
qint64 nowMicroseconds() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// The skills folder (and ~/.vellomir above it) is the user's alone; the skills inside it need not be.
void ensureSkillsFolder(const QString& path) {
  makeOwnerOnlyFolders(ExpertPaths::librariesRootPath().value_or(QString()), path);
}

// Deleting the folder an install created; a failure leaves it for the user and changes nothing of the result.
void discardFolder(const QString& path) {
  // Runs on error paths, some inside a catch block, so an exception here must not replace the
  // message already on its way to the user.
  try {
    removeTreeNoFollow(path);
  } catch (const std::exception& error) {
    AppLogger::warning(QStringLiteral("[SKILL] 清理技能目录失败: ") + exceptionText(error));
  }
}

// A picked zip: checked for its type and size before a byte of it is read.
QByteArray readPackageFile(const QString& path) { return readRegularFile(path, kSkillPackageMaxBytes); }

// A SKILL.md or picked markdown file, likewise.
QString readUtf8File(const QString& path) {
  const QByteArray bytes = readRegularFile(path, kSkillMarkdownMaxBytes);
  // Stateless makes a sequence cut off at the end of the file an error; a stateful decoder would
  // hold it back and wait for more input.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) throw std::runtime_error("The file is not UTF-8 text: " + path.toStdString());
  return text;
}

void writeWholeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  // A short write counts as a failure, and the flush brings out errors of buffered data here,
  // where they can still be thrown; the destructor could not report them.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush()) {
    throw std::runtime_error(QStringLiteral("%1: %2").arg(path, file.errorString()).toStdString());
  }
}

void renamePath(const QString& from, const QString& to) {
  // A rename works only within one file system, so the update keeps its staging and backup folders
  // in the skills folder and not in a temporary directory.
  if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
    throw std::runtime_error(QStringLiteral("Cannot rename %1 to %2: %3")
                                 .arg(from, to, QString::fromLocal8Bit(std::strerror(errno)))
                                 .toStdString());
  }
}

// exists() follows links and answers false for a dangling one, which still occupies the name; the
// second test catches it.
bool pathPresent(const QString& path) { return QFileInfo(path).exists() || QFileInfo(path).isSymLink(); }

// After a successful change: the listing refreshes the metadata and index files; its failures leave the change
// standing. A fresh library object: it keeps no state, and no caller's object is touched after a wait.
QCoro::Task<void> refreshInstalledSkills() {
  BorvikSkillsRepository library;
  try {
    co_await library.loadInstalled();
  } catch (const std::exception& error) {
    AppLogger::warning(QStringLiteral("[SKILL] 刷新已安装技能失败: ") + exceptionText(error));
  }
}

// A package opened and examined; otherwise the message to show.
struct OpenedSkillPackage {
  // Empty when the bytes could not be opened as a zip, but set when only the analysis refused
  // them. Callers must therefore test `failure` first and may use `archive` and `analysis` only
  // when it is empty.
  std::optional<ZipArchive> archive;
  SkillZipAnalysis analysis;
  Failure failure;
};

// Opens and analyses in two stages with different messages: an archive that cannot be opened gets
// the unpacking prefix, while a format error is shown in its own words.
OpenedSkillPackage openSkillPackage(const QByteArray& bytes, const QString& zipFileName) {
  OpenedSkillPackage package;
  try {
    package.archive.emplace(ZipArchive::fromBytes(bytes));
  } catch (const std::exception& error) {
    package.failure = QStringLiteral("解压失败：") + exceptionText(error);
    return package;
  }
  // Only the format error becomes a message here; another exception from the analysis passes on to
  // the caller.
  try {
    package.analysis = analyzeSkillZip(*package.archive, zipFileName);
  } catch (const SkillZipFormatError& error) {
    package.failure = exceptionText(error);
  }
  return package;
}

Failure installZipBlocking(const QString& skillsDirectory, const QString& zipFileName, const QByteArray& bytes,
                           const SkillInstallMetadata& metadata) {
  // The package is examined before anything is created, so a refused one leaves the skills folder
  // as it was.
  const OpenedSkillPackage package = openSkillPackage(bytes, zipFileName);
  if (package.failure) return package.failure;
  ensureSkillsFolder(skillsDirectory);
  // The claim creates the folder, so the name is taken from here on. With "notes" present, a
  // package suggesting "notes" lands in "notes_1", and that claimed name, not the suggested one,
  // goes to the extraction.
  const QString folderName = claimFreeSkillDir(skillsDirectory, package.analysis.suggestedDirName);
  const QString target = QDir(skillsDirectory).filePath(folderName);
  const Failure failure =
      extractSkillZip(*package.archive, package.analysis, folderName, metadata, target, nowMilliseconds());
  // The claimed folder already exists when the extraction reports a failure; left in place it
  // would push the next attempt to another suffix.
  if (failure) discardFolder(target);
  return failure;
}

// Builds the new version beside the old one and swaps them by two renames: installed to backup,
// then staging to installed. The backup is deleted last, so until the new folder is in place the
// old one can be put back.
Failure replaceBlocking(const QString& skillsDirectory, const QString& installed, const SkillInstallMetadata& metadata,
                        const QString& zipFileName, const QByteArray& bytes) {
  if (!QFileInfo(installed).isDir()) return kMissingFolderMessage;
  if (bytes.isEmpty()) return kEmptyZipMessage;
  const OpenedSkillPackage package = openSkillPackage(bytes, zipFileName);
  if (package.failure) return package.failure;
  ensureSkillsFolder(skillsDirectory);
  // The folder keeps its present name whatever the new package suggests, so an update does not
  // move the skill.
  const QString folderName = QFileInfo(installed).fileName();
  const QDir skills(skillsDirectory);
  // For "notes" this gives ".notes.update-" and the time. The leading dot hides the unfinished
  // folder from the listing, and the time keeps it apart from leftovers of an earlier update.
  const QString staging =
      skills.filePath(QStringLiteral(".%1.update-%2").arg(folderName).arg(nowMicroseconds()));
  try {
    // mkdir fails on an existing path, so the extraction does not mix with files that are already
    // there.
    if (::mkdir(QFile::encodeName(staging).constData(), 0755) != 0) {
      throw std::runtime_error("Cannot create " + staging.toStdString() + ": " + std::strerror(errno));
    }
    const Failure failure =
        extractSkillZip(*package.archive, package.analysis, folderName, metadata, staging, nowMilliseconds());
    // The installed folder has not been touched yet, so dropping the staging folder is all the
    // undoing needed.
    if (failure) {
      discardFolder(staging);
      return failure;
    }
    const QString backup = skills.filePath(QStringLiteral(".%1.backup-%2").arg(folderName).arg(nowMicroseconds()));
    // Between this rename and the next, nothing exists under the installed name. Both steps are
    // renames and no copying happens in between, which keeps the gap short.
    renamePath(installed, backup);
    try {
      renamePath(staging, installed);
    } catch (const std::exception& swap) {
      // Put the old folder back; a failure on the way is reported as the whole update's.
      removeTreeNoFollow(installed);
      // Needs the installed name vacant, hence the removal first. If this rename throws, the outer
      // catch removes only the staging folder, and the old version remains under its backup name.
      if (pathPresent(backup)) renamePath(backup, installed);
      discardFolder(staging);
      return QStringLiteral("更新技能目录失败：") + exceptionText(swap);
    }
    // Has its own try because the outer catch would report an update that is already complete as
    // failed.
    try {
      removeTreeNoFollow(backup);
    } catch (const std::exception& error) {
      // The new folder is in place: the update stands, the leftover backup is only reported.
      AppLogger::warning(QStringLiteral("[SKILL] 删除技能备份目录失败: %1: %2").arg(backup, exceptionText(error)));
    }
    return std::nullopt;
  } catch (const std::exception& error) {
    // Reached when the mkdir, the extraction or a rename throws. After a failed mkdir there may be
    // nothing to remove, and the test avoids a pointless warning.
    if (pathPresent(staging)) discardFolder(staging);
    return QStringLiteral("更新技能失败：") + exceptionText(error);
  }
}

// The folder name comes from the first source that leaves something after sanitising: the name in
// the markdown, the file name without ".md", then "skill". A file called just ".md" whose text has
// no name ends as "skill".
Failure installMarkdownBlocking(const QString& skillsDirectory, const QString& markdown, const QString& fileName) {
  QString name = sanitizeSkillDirName(parseSkillMdContent(markdown).name);
  // Tested after sanitising, not before: a name such as "..." is not empty but sanitises to
  // nothing.
  if (name.isEmpty()) name = sanitizeSkillDirName(baseNameWithoutMd(fileName.trimmed()));
  if (name.isEmpty()) name = QStringLiteral("skill");
  ensureSkillsFolder(skillsDirectory);
  const QString folderName = claimFreeSkillDir(skillsDirectory, name);
  const QString target = QDir(skillsDirectory).filePath(folderName);
  // Both writes share one try: a skill whose metadata could not be written is removed as a whole,
  // not left half installed.
  try {
    writeWholeFile(QDir(target).filePath(QStringLiteral("SKILL.md")), markdown.toUtf8());
    BorvikSkillsRepository::ensureSkillMetadata(nowMilliseconds(), folderName, markdown, target,
                                                SkillInstallMetadata{}, true);
  } catch (const std::exception& error) {
    discardFolder(target);
    return QStringLiteral("写入失败：") + exceptionText(error);
  }
  return std::nullopt;
}

Failure installDirectoryBlocking(const QString& skillsDirectory, const QString& source) {
  if (!QFileInfo(source).isDir()) return kMissingFolderMessage;
  // Checked on the source before a folder is claimed, so a wrong choice costs no copying and
  // leaves nothing behind.
  if (!QFileInfo(QDir(source).filePath(QStringLiteral("SKILL.md"))).isFile()) {
    return QStringLiteral("文件夹中未找到 SKILL.md（需位于技能目录根路径）");
  }
  // cleanPath drops a trailing slash, without which "/tmp/notes/" would have an empty file name.
  // The root "/" still yields an empty name and becomes "skill".
  QString name = sanitizeSkillDirName(QFileInfo(QDir::cleanPath(source)).fileName());
  if (name.isEmpty()) name = QStringLiteral("skill");
  // Must come before the containment test: folderContains answers false for a path that does not
  // exist, so with no skills folder yet the test would let its parent through.
  ensureSkillsFolder(skillsDirectory);
  // A folder that holds the skills folder (the home folder, ~/.vellomir) would be copied into its own copy.
  if (folderContains(source, skillsDirectory)) {
    return QStringLiteral("复制技能目录失败：所选文件夹包含技能库目录，无法添加");
  }
  // Claimed only after the refusals above, since each of them returns without cleaning up.
  const QString folderName = claimFreeSkillDir(skillsDirectory, name);
  const QString target = QDir(skillsDirectory).filePath(folderName);
  try {
    copySkillFolder(source, target);
    // Read from the copy and not from the source, so the metadata describes the file that was
    // installed even if the source changes meanwhile.
    const QString skillMd = readUtf8File(QDir(target).filePath(QStringLiteral("SKILL.md")));
    BorvikSkillsRepository::ensureSkillMetadata(nowMilliseconds(), folderName, skillMd, target,
                                                SkillInstallMetadata{}, true);
  } catch (const std::exception& error) {
    // copySkillFolder leaves a partial copy when it throws, for instance at a limit; removing it
    // is this function's part.
    discardFolder(target);
    return QStringLiteral("复制技能目录失败：") + exceptionText(error);
  }
  return std::nullopt;
}

// Foretells the outcome of an install without creating anything. It answers with a result on each
// path; the empty optional for a file that is not a zip comes from precheckPickedZip.
std::optional<ZipSkillPrecheckResult> precheckBlocking(const std::optional<QString>& skillsDirectory,
                                                       const QString& path) {
  // A refusal carries no folder name, because it comes before one has been worked out.
  const auto refused = [](const QString& message) { return ZipSkillPrecheckResult{false, message, std::nullopt}; };
  if (!skillsDirectory) return refused(kNoHomeMessage);
  if (path.isEmpty()) return refused(QStringLiteral("无法读取 zip 内容"));
  QByteArray bytes;
  try {
    bytes = readPackageFile(path);
  } catch (const std::exception& error) {
    return refused(QStringLiteral("读取 zip 失败：") + exceptionText(error));
  }
  if (bytes.isEmpty()) return refused(kEmptyZipMessage);
  const OpenedSkillPackage package = openSkillPackage(bytes, QFileInfo(path).fileName().trimmed());
  if (package.failure) return refused(*package.failure);
  // Only a forecast: the install claims its own name later. If "notes" is free now but taken by
  // then, the skill goes to "notes_1".
  const QString folderName = probeFreeSkillDirName(*skillsDirectory, package.analysis.suggestedDirName);
  // Unlike the refusals above, this one still names the folder, since the package itself could be
  // opened and analysed.
  if (!package.analysis.hasSkillMd) {
    return ZipSkillPrecheckResult{false, QStringLiteral("检测未通过：zip 中未检测到 SKILL.md（需在技能目录根路径）"),
                                  folderName};
  }
  return ZipSkillPrecheckResult{true, QStringLiteral("检测通过：已检测到 SKILL.md，预计安装到 ") + folderName, folderName};
}

// Whether a skill is built in is read from its own SKILL.md, so that check has to come before the
// tree is removed.
Failure uninstallBlocking(const QString& folder) {
  if (!QFileInfo(folder).isDir()) return kMissingFolderMessage;
  try {
    if (parseSkillMdContent(readUtf8File(QDir(folder).filePath(QStringLiteral("SKILL.md")))).builtin) {
      return QStringLiteral("内置技能不可卸载");
    }
  } catch (const std::exception&) {
    // An unreadable SKILL.md does not keep the folder.
  }
  try {
    removeTreeNoFollow(folder);
  } catch (const std::exception& error) {
    return QStringLiteral("删除失败：") + exceptionText(error);
  }
  return std::nullopt;
}

// Works on the text alone, so it can serve as the answer when the file cannot be read.
QString displayNameFallback(const QString& fileName) {
  const QString name = fileName.trimmed();
  if (name.isEmpty()) return QStringLiteral("unknown");
  const QString lower = name.toLower();
  const bool packageLike = lower.endsWith(QLatin1String(".md")) || lower.endsWith(QLatin1String(".zip"));
  // The search starts at index 1, so ".md" stays whole and does not become an empty name. Only the
  // last extension goes: "pack.v2.zip" gives "pack.v2".
  if (packageLike && name.indexOf(QLatin1Char('.'), 1) > 0) return name.left(name.lastIndexOf(QLatin1Char('.')));
  return name;
}

// Tries the name inside the skill first, then the folder's or package's own name, then the
// fallback from the file name. It gives the name as written, not sanitised as for a folder, so
// capitals survive when it comes from a SKILL.md.
QString displayNameBlocking(const QString& fileName, const QString& path) {
  const QString fallback = displayNameFallback(fileName);
  // A display name is not worth an error: a file that is unreadable, too large or not UTF-8 ends
  // in the empty catch below and yields the fallback.
  try {
    const QString lower = fileName.trimmed().toLower();
    // Asked before the extensions, so a folder called "tools.zip" is treated as a folder and not
    // opened as a package.
    if (QFileInfo(path).isDir()) {
      const QString skillMd = QDir(path).filePath(QStringLiteral("SKILL.md"));
      if (QFileInfo(skillMd).isFile()) {
        const QString name = parseSkillMdContent(readUtf8File(skillMd)).name.trimmed();
        if (!name.isEmpty()) return name;
      }
      const QString last = QFileInfo(QDir::cleanPath(path)).fileName().trimmed();
      return last.isEmpty() ? fallback : last;
    }
    if (lower.endsWith(QLatin1String(".md"))) {
      const QString name = parseSkillMdContent(readUtf8File(path)).name.trimmed();
      if (!name.isEmpty()) return name;
    } else if (lower.endsWith(QLatin1String(".zip"))) {
      const QByteArray bytes = readPackageFile(path);
      if (!bytes.isEmpty()) {
        const QString zipName = fileName.trimmed().isEmpty() ? QStringLiteral("skill.zip") : fileName.trimmed();
        const OpenedSkillPackage package = openSkillPackage(bytes, zipName);
        if (!package.failure) {
          if (!package.analysis.skillMdName.isEmpty()) return package.analysis.skillMdName;
          if (package.analysis.suggestedDirName != QLatin1String("skill")) return package.analysis.suggestedDirName;
        }
      }
    }
  } catch (const std::exception&) {
  }
  return fallback;
}

// ---- the operations as coroutines that never touch the repository object ----

QCoro::Task<Failure> installZip(QString zipFileName, QByteArray bytes, SkillInstallMetadata metadata) {
  const std::optional<QString> skills = BorvikSkillsPaths::localSkillsDirectoryPath();
  if (!skills) co_return kNoHomeMessage;
  if (bytes.isEmpty()) co_return kEmptyZipMessage;
  // The lambda captures copies, so the worker shares no variable with the coroutine or its caller
  // while it runs.
  auto task = runOffThread([skillsDirectory = *skills, zipFileName, bytes, metadata] {
    return installZipBlocking(skillsDirectory, zipFileName, bytes, metadata);
  });
  const Failure failure = co_await task;
  // Awaited before the answer, so the listing has been refreshed, or its failure logged, by the
  // time the caller hears of success. A failed install skips it.
  if (!failure) co_await refreshInstalledSkills();
  co_return failure;
}

QCoro::Task<Failure> replaceInstalled(QString folderName, SkillInstallMetadata metadata, QString zipFileName,
                                      QByteArray bytes) {
  const std::optional<QString> skills = BorvikSkillsPaths::localSkillsDirectoryPath();
  if (!skills) co_return kNoHomeMessage;
  // A name that does not resolve to a skill folder ends here, before a rename or removal can be
  // based on it.
  const std::optional<QString> installed = BorvikSkillsRepository().resolveInstalledSkillDirectoryPath(folderName);
  if (!installed) co_return kInvalidFolderMessage;
  // Takes the resolved path and not the folder name. Whether that folder still exists is tested on
  // the worker, right before the update.
  auto task = runOffThread([skillsDirectory = *skills, installed = *installed, metadata, zipFileName, bytes] {
    return replaceBlocking(skillsDirectory, installed, metadata, zipFileName, bytes);
  });
  const Failure failure = co_await task;
  if (!failure) co_await refreshInstalledSkills();
  co_return failure;
}

QCoro::Task<Failure> installMarkdown(QString markdown, QString fileName) {
  const std::optional<QString> skills = BorvikSkillsPaths::localSkillsDirectoryPath();
  if (!skills) co_return kNoHomeMessage;
  // The name and the checks are left to the blocking part; only the skills path is settled
  // beforehand.
  auto task = runOffThread([skillsDirectory = *skills, markdown, fileName] {
    return installMarkdownBlocking(skillsDirectory, markdown, fileName);
  });
  const Failure failure = co_await task;
  if (!failure) co_await refreshInstalledSkills();
  co_return failure;
}

// Chooses by extension alone, in any case, then reads the file off the thread and joins the same
// path as a store package or pasted markdown. The checks and the refresh therefore live in one
// place for each kind.
QCoro::Task<Failure> installPickedFile(QString path) {
  const QString fileName = QFileInfo(path).fileName().trimmed();
  const QString lower = fileName.toLower();
  const bool zip = lower.endsWith(QLatin1String(".zip"));
  if (!zip && !lower.endsWith(QLatin1String(".md"))) co_return QStringLiteral("仅支持 .md 或 .zip 文件");
  if (path.isEmpty()) co_return zip ? QStringLiteral("无法读取 zip 内容") : QStringLiteral("无法读取文件内容");
  if (zip) {
    // Exceptions become a message inside the worker, so the coroutine receives either bytes or a
    // failure. Empty bytes without a failure are left to installZip, which has its own message for
    // them.
    auto task = runOffThread([path]() -> std::pair<QByteArray, Failure> {
      try {
        return {readPackageFile(path), std::nullopt};
      } catch (const std::exception& error) {
        return {QByteArray(), QStringLiteral("读取 zip 失败：") + exceptionText(error)};
      }
    });
    const std::pair<QByteArray, Failure> bytes = co_await task;
    if (bytes.second) co_return bytes.second;
    // A picked file brings no store metadata, so a default object is passed.
    co_return co_await installZip(fileName, bytes.first, SkillInstallMetadata{});
  }
  // As for the zip, but the text is decoded here, so a file that is not UTF-8 is reported as a
  // reading failure and nothing is created.
  auto task = runOffThread([path]() -> std::pair<QString, Failure> {
    try {
      return {readUtf8File(path), std::nullopt};
    } catch (const std::exception& error) {
      return {QString(), QStringLiteral("读取文件失败：") + exceptionText(error)};
    }
  });
  const std::pair<QString, Failure> text = co_await task;
  if (text.second) co_return text.second;
  // The file name goes along as the second choice for the folder name.
  co_return co_await installMarkdown(text.first, fileName);
}

QCoro::Task<Failure> installDirectory(QString sourceDirectory) {
  const std::optional<QString> skills = BorvikSkillsPaths::localSkillsDirectoryPath();
  if (!skills) co_return kNoHomeMessage;
  // The source path is passed on unchecked; installDirectoryBlocking tests it on the worker, as a
  // look at a slow disk could block.
  auto task = runOffThread([skillsDirectory = *skills, sourceDirectory] {
    return installDirectoryBlocking(skillsDirectory, sourceDirectory);
  });
  const Failure failure = co_await task;
  if (!failure) co_await refreshInstalledSkills();
  co_return failure;
}

QCoro::Task<std::optional<ZipSkillPrecheckResult>> precheckPickedZip(QString path) {
  // The empty optional means "not a zip, nothing to check", which callers must tell apart from a
  // result that refuses the package.
  if (!QFileInfo(path).fileName().trimmed().toLower().endsWith(QLatin1String(".zip"))) co_return std::nullopt;
  // The skills path is passed on even when it could not be resolved, because precheckBlocking
  // turns that into a refusal the user can read.
  auto task = runOffThread(
      [skills = BorvikSkillsPaths::localSkillsDirectoryPath(), path] { return precheckBlocking(skills, path); });
  co_return co_await task;
}

QCoro::Task<Failure> uninstallSkillFolder(QString folderName) {
  // Resolved first for the same reason as in replaceInstalled: what follows deletes the whole tree
  // at this path.
  const std::optional<QString> folder = BorvikSkillsRepository().resolveInstalledSkillDirectoryPath(folderName);
  if (!folder) co_return kInvalidFolderMessage;
  auto task = runOffThread([folder = *folder] { return uninstallBlocking(folder); });
  const Failure failure = co_await task;
  if (!failure) co_await refreshInstalledSkills();
  co_return failure;
}

QCoro::Task<QString> skillDisplayName(QString fileName, QString path) {
  // Changes nothing on disk, so no refresh follows.
  auto task = runOffThread([fileName, path] { return displayNameBlocking(fileName, path); });
  co_return co_await task;
}

}  // namespace skill_installer

// Like the members below, this is no coroutine itself: it moves its arguments into one that does
// not use `this`. The repository object may therefore be destroyed while the returned task is
// still running.
QCoro::Task<BorvikSkillsRepository::Failure> BorvikSkillsRepository::installSkillFromZipBytes(
    QString zipFileName, QByteArray bytes, SkillInstallMetadata metadata) {
  return skill_installer::installZip(std::move(zipFileName), std::move(bytes), std::move(metadata));
}

// The folder name and the zip file name are both QString, so the compiler does not notice if they
// are swapped; the metadata stands between them here and in replaceInstalled.
QCoro::Task<BorvikSkillsRepository::Failure> BorvikSkillsRepository::replaceInstalledSkillFromZipBytes(
    QString installedFolderName, SkillInstallMetadata metadata, QString zipFileName, QByteArray bytes) {
  return skill_installer::replaceInstalled(std::move(installedFolderName), std::move(metadata), std::move(zipFileName),
                          std::move(bytes));
}

QCoro::Task<BorvikSkillsRepository::Failure> BorvikSkillsRepository::installFromPickerFile(QString path) {
  return skill_installer::installPickedFile(std::move(path));
}

QCoro::Task<BorvikSkillsRepository::Failure> BorvikSkillsRepository::installSkillFromMarkdown(QString markdown,
                                                                                             QString fileName) {
  return skill_installer::installMarkdown(std::move(markdown), std::move(fileName));
}

QCoro::Task<BorvikSkillsRepository::Failure> BorvikSkillsRepository::installSkillFromDirectory(
    QString sourceDirectory) {
  return skill_installer::installDirectory(std::move(sourceDirectory));
}

// Success promises no folder: the name in the result is probed, not reserved.
QCoro::Task<std::optional<ZipSkillPrecheckResult>> BorvikSkillsRepository::precheckZipFromPickerFile(QString path) {
  return skill_installer::precheckPickedZip(std::move(path));
}

QCoro::Task<BorvikSkillsRepository::Failure> BorvikSkillsRepository::uninstallInstalledSkill(QString folderName) {
  return skill_installer::uninstallSkillFolder(std::move(folderName));
}

// Gives a plain name and no failure, since errors in reading the file end in the fallback.
QCoro::Task<QString> BorvikSkillsRepository::resolveSkillDisplayNameForInstall(QString fileName, QString path) {
  return skill_installer::skillDisplayName(std::move(fileName), std::move(path));
}

}  // namespace dorvane
