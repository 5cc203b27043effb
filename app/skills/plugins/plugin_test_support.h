#pragma once

// What the plugin library's tests share: a temporary HOME (so the plugins folder is <tmp>/.vellomir/plugins) and
// writers for plugin folders.
#include <sys/time.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace dorvane::testing {

class PluginLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hadHome_ = qEnvironmentVariableIsSet("HOME");
    previousHome_ = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(dir_.path()));
  }
  void TearDown() override {
    if (hadHome_) {
      qputenv("HOME", previousHome_);
    } else {
      qunsetenv("HOME");
    }
  }

  QString home() const { return dir_.path(); }
  QString pluginsFolder() const { return dir_.path() + QStringLiteral("/.vellomir/plugins"); }
  QString pluginFolder(const QString& id) const { return pluginsFolder() + QLatin1Char('/') + id; }

  static void writeFile(const QString& path, const QByteArray& bytes) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path())) << path.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
  }
  static QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }
  // The manifest in the directory's .zandrel-plugin folder (or directly in it when not `nested`).
  static void writeManifest(const QString& directory, const QByteArray& json, bool nested = true) {
    writeFile(directory + (nested ? QStringLiteral("/.zandrel-plugin/plugin.json") : QStringLiteral("/plugin.json")),
              json);
  }
  // Sets a file's or folder's modification time (seconds after an arbitrary fixed day).
  static void setModified(const QString& path, int secondsAfter) {
    const qint64 seconds = QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC).toSecsSinceEpoch() + secondsAfter;
    const timeval times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), times), 0) << path.toStdString();
  }

 private:
  QTemporaryDir dir_;
  bool hadHome_ = false;
  QByteArray previousHome_;
};

}  // namespace dorvane::testing
