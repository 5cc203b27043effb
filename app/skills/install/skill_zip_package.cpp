/*
 * Turns an untrusted-shaped zip into a skill folder in two steps. The examination normalises each
 * stored name, decides from all of them whether a single top-level folder is peeled off, and reads
 * the name in the root SKILL.md. The unpack then looks up those results by entry index, so both
 * steps must be given the same archive. A refused package is thrown as SkillZipFormatError, while
 * a failed unpack comes back as the text to show.
 */
#include "skills/install/skill_zip_package.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>

#include "common/bounded_file_read.h"
#include "common/byte_size_text.h"
#include "skills/install/skill_dir_names.h"
#include "skills/library/borvik_skills_repository.h"
#include "skills/library/library_size_limits.h"

namespace dorvane {
namespace {

const QString kSkillMdFileName = QStringLiteral("SKILL.md");

[[noreturn]] void refusePackage(const QString& message) { throw SkillZipFormatError(message.toStdString()); }

// The entry's path below the skill folder: after the top-level folder when that is stripped (nothing for an entry
// without one), else the whole path.
std::optional<QString> skillRelativePath(const QString& path, bool stripTopLevel) {
  if (!stripTopLevel) return path;
  // "pkg/docs/a.md" gives "docs/a.md"; the folder entry "pkg" has no slash and gives nothing, so
  // the unpack skips it.
  const qsizetype slash = path.indexOf(QLatin1Char('/'));
  if (slash < 0) return std::nullopt;
  return path.mid(slash + 1);
}

// The trimmed name that a packaged SKILL.md gives; "" when it cannot be read, is empty or is not UTF-8.
QString packagedSkillMdName(const ZipArchive& archive, const ZipEntryInfo& entry) {
  try {
    const QByteArray bytes = archive.readEntry(entry.index, kSkillMarkdownMaxBytes);
    if (bytes.isEmpty()) return QString();
    // Stateless makes a character cut off at the end of the bytes an error instead of keeping it
    // for a next chunk.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() does its work only when converted to QString, so hasError() means something only
    // after this line.
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) return QString();
    return parseSkillMdContent(text).name.trimmed();
  } catch (const std::exception&) {
    return QString();
  }
}

}  // namespace

std::optional<QString> normalizeSkillZipEntryPath(const QString& storedName) {
  QString name = storedName;
  // Goes before the slash removal, so that "\abs\file.txt" becomes "/abs/file.txt" and then
  // "abs/file.txt".
  name.replace(QLatin1Char('\\'), QLatin1Char('/'));
  name = name.trimmed();
  while (name.startsWith(QLatin1Char('/'))) name.remove(0, 1);
  if (name.isEmpty()) return std::nullopt;
  const QString path = cleanZipEntryPath(name);
  if (path.isEmpty() || path.startsWith(QLatin1String("../")) || path.contains(QLatin1String("/../")) ||
      path.startsWith(QLatin1Char('/'))) {
    return std::nullopt;
  }
  return path;
}

SkillZipAnalysis analyzeSkillZip(const ZipArchive& archive, const QString& zipFileName) {
  if (archive.entries().isEmpty()) refusePackage(QStringLiteral("zip 文件为空"));
  SkillZipAnalysis analysis;
  QSet<QString> topLevelNames;
  QSet<QString> filePaths;
  bool fileAtRoot = false;
  bool anyFile = false;
  for (const ZipEntryInfo& info : archive.entries()) {
    const std::optional<QString> path = normalizeSkillZipEntryPath(info.storedName);
    if (!path || info.isLink) refusePackage(QStringLiteral("zip 包含非法路径：") + info.storedName);
    analysis.entries.append({info, *path});
    // Folder entries count as well: an empty "docs" beside "pkg/" makes two names and keeps both
    // folders.
    topLevelNames.insert(path->section(QLatin1Char('/'), 0, 0));
    if (!info.isFolder) {
      anyFile = true;
      // A lone root file is also a single top-level name; without this flag it would be taken for
      // the folder to strip.
      if (!path->contains(QLatin1Char('/'))) fileAtRoot = true;
      // Two entries for one file: the name would come from one and the file on disk from the other.
      if (filePaths.contains(*path)) refusePackage(QStringLiteral("zip 包含重复的文件：") + info.storedName);
      // The normalised path is compared, so "a/x.md" and "a/./x.md" collide.
      filePaths.insert(*path);
    }
  }
  if (!anyFile) refusePackage(QStringLiteral("zip 中未找到可解压文件"));
  // "pkg/SKILL.md" with "pkg/a.txt" is stripped. With "README" at the root it is not, and SKILL.md
  // then stays below the skill's root and is not found.
  analysis.stripTopLevel = !fileAtRoot && topLevelNames.size() == 1;
  const QString nameSource = analysis.stripTopLevel ? *topLevelNames.cbegin() : baseNameWithoutZip(zipFileName);
  analysis.suggestedDirName = sanitizeSkillDirName(nameSource);
  if (analysis.suggestedDirName.isEmpty()) analysis.suggestedDirName = QStringLiteral("skill");
  // A second pass, because the path below the skill folder is known only once every entry has had
  // its say on stripping.
  for (const SkillZipAnalysis::Entry& entry : analysis.entries) {
    if (entry.info.isFolder) continue;
    if (skillRelativePath(entry.path, analysis.stripTopLevel) != kSkillMdFileName) continue;
    // Refused here by the entry's size, since a failed read further down would only leave the name
    // empty.
    if (entry.info.size > kSkillMarkdownMaxBytes) {
      refusePackage(QStringLiteral("zip 中的 SKILL.md 超过 %1 的上限").arg(megabytesText(kSkillMarkdownMaxBytes)));
    }
    analysis.hasSkillMd = true;
    analysis.skillMdName = packagedSkillMdName(archive, entry.info);
    // Duplicate files were refused above, so no second entry can match.
    break;
  }
  return analysis;
}

std::optional<QString> extractSkillZip(const ZipArchive& archive, const SkillZipAnalysis& analysis,
                                       const QString& folderName, const SkillInstallMetadata& metadata,
                                       const QString& targetDirectory, qint64 nowMs) {
  try {
    // Absolute and clean, so that the prefix comparison in the policy compares paths of the same
    // form.
    const QString root = QDir::cleanPath(QDir(targetDirectory).absolutePath());
    QHash<qint64, QString> pathByIndex;
    for (const SkillZipAnalysis::Entry& entry : analysis.entries) pathByIndex.insert(entry.info.index, entry.path);
    const ZipEntryPolicy policy = [&](const ZipEntryInfo& info) -> std::optional<ZipExtractTarget> {
      const auto known = pathByIndex.constFind(info.index);
      if (known == pathByIndex.cend()) return std::nullopt;
      const std::optional<QString> relative = skillRelativePath(*known, analysis.stripTopLevel);
      if (!relative || relative->isEmpty()) return std::nullopt;
      const QString joined = QDir::cleanPath(root + QLatin1Char('/') + *relative);
      // With root "/s/x" the entry ".." cleans to "/s" and is stopped. The slash after root
      // matters: without it "/s/x2" would count as inside.
      if (joined != root && !joined.startsWith(root + QLatin1Char('/'))) {
        throw std::runtime_error((QStringLiteral("zip 路径越界：") + info.storedName).toStdString());
      }
      return ZipExtractTarget{*relative, false};
    };
    archive.extractTo(root, policy);
    if (!analysis.hasSkillMd) return QStringLiteral("zip 中未找到 SKILL.md（需位于技能目录根路径）");
    const QString skillMd = QDir(root).filePath(kSkillMdFileName);
    if (!QFileInfo::exists(skillMd)) return QStringLiteral("解压后未找到 SKILL.md（请检查 zip 中文件名大小写）");
    const QString text = QString::fromUtf8(readRegularFile(skillMd, kSkillMarkdownMaxBytes));
    // Runs after the unpack, so a _skorrel_meta.json from the package is read as stored metadata
    // and fills what `metadata` leaves empty. The last argument makes `nowMs` replace the install
    // time in it.
    BorvikSkillsRepository::ensureSkillMetadata(nowMs, folderName, text, root, metadata, true);
    return std::nullopt;
  } catch (const std::exception& error) {
    return QStringLiteral("解压失败：") + QString::fromUtf8(error.what());
  }
}

}  // namespace dorvane
