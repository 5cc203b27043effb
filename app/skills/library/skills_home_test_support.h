#pragma once

// For tests of the skill library: a temporary HOME (put back when the test ends) with helpers that lay out skill
// folders in it.
#include <cstdlib>
#include <optional>
#include <string>

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace dorvane::testing {

class TemporarySkillsHome {
 public:
  TemporarySkillsHome() {
    if (const char* home = std::getenv("HOME")) saved_home_ = home;
    setenv("HOME", QFile::encodeName(dir_.path()).constData(), 1);
  }
  ~TemporarySkillsHome() {
    if (saved_home_) {
      setenv("HOME", saved_home_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
  }
  TemporarySkillsHome(const TemporarySkillsHome&) = delete;
  TemporarySkillsHome& operator=(const TemporarySkillsHome&) = delete;

  QString home() const { return dir_.path(); }
  QString skillsFolder() const { return dir_.path() + QStringLiteral("/.vellomir/skills"); }
  QString skillFolder(const QString& id) const { return skillsFolder() + QLatin1Char('/') + id; }

  // Writes <skills>/<id>/SKILL.md with `bytes` and, when given, sets its modification time.
  QString writeSkill(const QString& id, const QByteArray& bytes, std::optional<QDateTime> modifiedAt = {}) const {
    QDir().mkpath(skillFolder(id));
    const QString path = skillFolder(id) + QStringLiteral("/SKILL.md");
    writeBytes(path, bytes);
    if (modifiedAt) {
      QFile file(path);
      file.open(QIODevice::ReadWrite);
      file.setFileTime(*modifiedAt, QFileDevice::FileModificationTime);
    }
    return path;
  }

  static void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
  }

  static QByteArray readBytes(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
  }

 private:
  QTemporaryDir dir_;
  std::optional<std::string> saved_home_;
};

}  // namespace dorvane::testing
