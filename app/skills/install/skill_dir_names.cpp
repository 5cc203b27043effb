/*
 * Turns a proposed name into a folder name and finds a free variant of it. Sanitising works on the
 * text alone. The probe and the claim walk the same suffix sequence below a base directory, one by
 * looking and the other by creating, so they can disagree: a plain file under the name stops the
 * claim but not the probe.
 */
#include "skills/install/skill_dir_names.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace dorvane {
namespace {

// Attempt 0 is the bare name, so "notes" is followed by "notes_1", then "notes_2".
QString suffixedSkillDirName(const QString& name, int attempt) {
  return attempt == 0 ? name : name + QLatin1Char('_') + QString::number(attempt);
}

// `suffix` must be lower case, since only the file name is lowered for the test.
QString withoutSuffix(const QString& fileName, QLatin1String suffix) {
  return fileName.toLower().endsWith(suffix) ? fileName.left(fileName.size() - suffix.size()) : fileName;
}

}  // namespace

QString sanitizeSkillDirName(const QString& name) {
  QString text = name.trimmed().toLower();
  for (QChar& c : text) {
    // Replacing both slashes keeps the result a single path component.
    if (c.unicode() < 0x20 || QStringLiteral("<>:\"/\\|?*").contains(c)) c = QLatin1Char('_');
  }
  while (text.endsWith(QLatin1Char('.'))) text.chop(1);
  QString collapsed;
  collapsed.reserve(text.size());
  for (const QChar c : text) {
    if (c == QLatin1Char('_') && collapsed.endsWith(QLatin1Char('_'))) continue;
    collapsed.append(c);
  }
  // Chopping dots can expose a space: "a ." has become "a " by now.
  collapsed = collapsed.trimmed();
  // A leading dot would hide the folder from the listing (hidden folders are the installer's own).
  while (collapsed.startsWith(QLatin1Char('.'))) collapsed = collapsed.mid(1).trimmed();
  return collapsed;
}

QString probeFreeSkillDirName(const QString& baseDirectory, const QString& name) {
  const QDir base(baseDirectory);
  for (int attempt = 0;; ++attempt) {
    const QString candidate = suffixedSkillDirName(name, attempt);
    if (!QFileInfo(base.filePath(candidate)).isDir()) return candidate;
  }
}

QString claimFreeSkillDir(const QString& baseDirectory, const QString& name) {
  const QDir base(baseDirectory);
  for (int attempt = 0;; ++attempt) {
    const QString candidate = suffixedSkillDirName(name, attempt);
    const QByteArray path = QFile::encodeName(base.filePath(candidate));
    if (::mkdir(path.constData(), 0755) == 0) return candidate;
    // Any other error, such as a missing base directory, would repeat for every suffix and the
    // loop would not end.
    if (errno != EEXIST) {
      throw std::runtime_error("Cannot create " + path.toStdString() + ": " + std::strerror(errno));
    }
  }
}

QString baseNameWithoutZip(const QString& fileName) { return withoutSuffix(fileName, QLatin1String(".zip")); }

QString baseNameWithoutMd(const QString& fileName) { return withoutSuffix(fileName, QLatin1String(".md")); }

}  // namespace dorvane
