/*
 * Runs the launcher against a real child process: a shell script named xdg-open in a temporary
 * folder that SetUp puts at the front of PATH. Each test installs the script with an exit code, or
 * leaves it out, and then checks the answer and the log.
 */
#include "backend/installer_launch.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "testing/recording_app_log.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using testing::runTask;

// Puts a stub `xdg-open` first on PATH for one test; it records its arguments and exits with the given code.
class InstallerLaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bin.isValid());
    previousPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + previousPath);
  }
  void TearDown() override { qputenv("PATH", previousPath); }

  void installOpener(int exitCode) {
    const QString script = bin.filePath(QStringLiteral("xdg-open"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Writes each argument on a line of its own, so a path split at its blank would show up as two
    // lines. The message goes to stderr to prove that the launcher reads that channel as well.
    file.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(argumentsFile()) +
               "'\necho 'no handler' >&2\nexit " + QByteArray::number(exitCode) + "\n");
    file.close();
    // The script can be started only with the execute bit, which a newly written file lacks.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  QString argumentsFile() const { return bin.filePath(QStringLiteral("arguments")); }
  QString recordedArguments() const {
    QFile file(argumentsFile());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }

  QTemporaryDir bin;
  QByteArray previousPath;
  testing::RecordingAppLog log;
};

TEST_F(InstallerLaunchTest, HandsThePathToTheOpener) {
  installOpener(0);
  const QString path = QStringLiteral("/tmp/dorvane-update-x/安装 包.deb");
  EXPECT_TRUE(runTask(launchInstallerFile(log, path)).value());
  EXPECT_EQ(recordedArguments(), path + u'\n');
  EXPECT_TRUE(log.contains(QStringLiteral("INFO 已启动安装程序: ") + path));
}

// The log line must carry both the exit code and the trimmed output of the command.
TEST_F(InstallerLaunchTest, FailingOpenerIsAFailure) {
  installOpener(3);
  EXPECT_FALSE(runTask(launchInstallerFile(log, QStringLiteral("/tmp/x.deb"))).value());
  EXPECT_TRUE(log.contains(QStringLiteral("ERROR 启动安装程序失败: xdg-open 退出码 3: no handler")))
      << log.lines.join(u'\n').toStdString();
  EXPECT_TRUE(log.startingWith(QStringLiteral("INFO 已启动安装程序")).isEmpty());
}

TEST_F(InstallerLaunchTest, MissingOpenerIsAFailure) {
  // Leaves only the empty stub folder on PATH, so an xdg-open installed on the machine is not
  // found either.
  qputenv("PATH", QFile::encodeName(bin.path()));
  EXPECT_FALSE(runTask(launchInstallerFile(log, QStringLiteral("/tmp/x.deb"))).value());
  EXPECT_EQ(log.startingWith(QStringLiteral("ERROR 启动安装程序失败: ")).size(), 1);
}

}  // namespace
}  // namespace dorvane
