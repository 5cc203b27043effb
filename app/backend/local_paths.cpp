/*
 * Derives the application's folders and files from the home directory found in the given
 * environment. Paths are only computed, never created; the transcript folder is the one whose
 * existence is checked. All results go through QDir::cleanPath except the home directory itself,
 * which is returned as the variables spell it.
 */
#include "backend/local_paths.h"

#include <QDir>
#include <QFileInfo>

namespace dorvane {
namespace {

QString joined(const QString& home, const QString& name) {
  // Without a home the slash is left out, as "/.vellomir" would name the root directory. cleanPath
  // folds doubled slashes: "/home/li/" gives "/home/li/.vellomir".
  return QDir::cleanPath(home.isEmpty() ? name : home + u'/' + name);
}

QString twoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

}  // namespace

QString resolveUserHomeDirectory(const QProcessEnvironment& environment) {
  for (const char* name : {"USERPROFILE", "HOME"}) {
    // A variable holding only blanks counts as unset, so the search goes on.
    const QString value = environment.value(QLatin1String(name)).trimmed();
    if (!value.isEmpty()) return value;
  }
  const QString drive = environment.value(QStringLiteral("HOMEDRIVE"));
  const QString path = environment.value(QStringLiteral("HOMEPATH"));
  if (!drive.isEmpty() && !path.isEmpty()) return drive + path;
  return QString();
}

QString resolveBorvikBaseDir(const QProcessEnvironment& environment) {
  return joined(resolveUserHomeDirectory(environment), QStringLiteral(".vellomir"));
}

QString buildDefaultWorkspaceDirectory(const QDateTime& now, const QProcessEnvironment& environment) {
  const QDateTime local = now.toLocalTime();
  const QDate date = local.date();
  const QTime time = local.time();
  // Hyphens also separate the time, since Windows allows no colon in a file name.
  const QString stamp = QString::number(date.year()) + u'-' + twoDigits(date.month()) + u'-' + twoDigits(date.day()) +
                        u'-' + twoDigits(time.hour()) + u'-' + twoDigits(time.minute()) + u'-' +
                        twoDigits(time.second());
  return joined(resolveUserHomeDirectory(environment), QStringLiteral("Vellomir/") + stamp);
}

QString resolveDefaultExpertPromptPath(const QProcessEnvironment& environment) {
  return QDir::cleanPath(resolveBorvikBaseDir(environment) + QStringLiteral("/legal-expert-prompt.md"));
}

std::optional<QString> findSdkSessionLogDir(const QString& workingFolder, const QProcessEnvironment& environment) {
  // cleanPath drops a trailing slash; otherwise fileName() of "/work/a/" would be empty instead of
  // "a".
  const QString folder = QDir::cleanPath(workingFolder.trimmed());
  if (workingFolder.trimmed().isEmpty()) return std::nullopt;
  const QString name = QFileInfo(folder).fileName();
  // "." or ".." would lead to the projects folder itself or its parent.
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return std::nullopt;
  const QString dir = QDir::cleanPath(resolveBorvikBaseDir(environment) + QStringLiteral("/projects/") + name);
  if (!QFileInfo(dir).isDir()) return std::nullopt;
  return dir;
}

QString clientLogDirectory(const QProcessEnvironment& environment) {
  return QDir::cleanPath(resolveBorvikBaseDir(environment) + QStringLiteral("/client_logs"));
}

}  // namespace dorvane
