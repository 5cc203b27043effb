/*
 * Builds the paths of a user's experts and role files from HOME downwards, each step joining one
 * segment to the result of the step before. A missing HOME passes along the chain as nullopt. Each
 * path call reads the environment anew, and no folder is created or looked up on disk.
 */
#include "backend/expert_paths.h"

#include <QDir>
#include <QProcessEnvironment>

#include "common/plain_name.h"

namespace dorvane::ExpertPaths {
namespace {

bool isReplacedCharacter(QChar c) {
  if (c.unicode() < 0x20) return true;
  switch (c.unicode()) {
    case u'<': case u'>': case u':': case u'"': case u'/': case u'\\': case u'|': case u'?': case u'*':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::optional<QString> userHomeDirectory() {
  const QString home = QProcessEnvironment::systemEnvironment().value(QStringLiteral("HOME")).trimmed();
  if (home.isEmpty()) return std::nullopt;
  return home;
}

std::optional<QString> librariesRootPath() {
  const std::optional<QString> home = userHomeDirectory();
  if (!home) return std::nullopt;
  return QDir(*home).filePath(QStringLiteral(".vellomir"));
}

std::optional<QString> expertsRootPath() {
  const std::optional<QString> root = librariesRootPath();
  if (!root) return std::nullopt;
  return QDir(*root).filePath(QStringLiteral("experts"));
}

QString sanitizeId(const QString& value) {
  QString text = value.trimmed();
  for (QChar& c : text) {
    if (isReplacedCharacter(c)) c = u'_';
  }
  while (text.endsWith(u'.')) text.chop(1);
  QString collapsed;
  collapsed.reserve(text.size());
  for (QChar c : text) {
    // Compares with the output so far, so underscores already in the value merge with replaced
    // characters: "a/_b" becomes "a_b".
    if (c == u'_' && collapsed.endsWith(u'_')) continue;
    collapsed.append(c);
  }
  collapsed = collapsed.trimmed();
  return collapsed.isEmpty() ? QStringLiteral("expert") : collapsed;
}

std::optional<QString> expertDirPath(const QString& expertId) {
  const std::optional<QString> root = expertsRootPath();
  const QString folder = sanitizeId(expertId);
  // The last trim in sanitizeId runs after the dots are chopped, so ". ." loses its final dot,
  // then the space, and comes out as "."; this check refuses such a folder.
  if (!root || !isPlainName(folder)) return std::nullopt;
  return QDir(*root).filePath(folder);
}

QString roleVersionPart(const QString& version) {
  // Blank is tested first because sanitizeId would turn it into "expert" and the file name into
  // role_vexpert.md.
  return version.trimmed().isEmpty() ? QStringLiteral("0") : sanitizeId(version);
}

QString roleFileName(const QString& version) {
  return QStringLiteral("role_v") + roleVersionPart(version) + QStringLiteral(".md");
}

std::optional<QString> roleFilePath(const QString& expertId, const QString& version) {
  const std::optional<QString> folder = expertDirPath(expertId);
  if (!folder) return std::nullopt;
  return QDir(*folder).filePath(roleFileName(version));
}

}  // namespace dorvane::ExpertPaths
