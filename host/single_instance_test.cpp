/*
 * Exercises SingleInstance against a real temporary folder: the first claim becomes primary, later
 * claims on the same folder become secondary and raise reopenRequested in the first, and a folder
 * that others can enter yields standalone with no socket file. The fixture gives each test its own
 * folder with mode 0700, because the role a claim gets depends on that mode. Further launches are
 * simulated inside this one process, so the test thread has to keep its event loop turning while
 * they wait.
 */
#include "single_instance.h"

#include <sys/stat.h>

#include <future>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace dorvane {
namespace {

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0700), 0);
  }

  // Another launch: its blocking claim runs on a thread of its own while this one serves the first.
  SingleInstance::Role launchAgain() {
    auto second = std::async(std::launch::async, [this] { return SingleInstance(dir.path()).claim(); });
    while (second.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
      QCoreApplication::processEvents();
    }
    // The second claim can be done before reopenRequested has been delivered on this thread, so a
    // few more passes let the spy record it before the caller checks the count.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    return second.get();
  }

  QTemporaryDir dir;
};

TEST_F(SingleInstanceTest, SecondLaunchReachesTheFirst) {
  SingleInstance first(dir.path());
  QSignalSpy reopened(&first, &SingleInstance::reopenRequested);
  ASSERT_EQ(first.claim(), SingleInstance::Role::primary);
  EXPECT_EQ(launchAgain(), SingleInstance::Role::secondary);
  EXPECT_EQ(reopened.count(), 1);
  EXPECT_EQ(launchAgain(), SingleInstance::Role::secondary);
  EXPECT_EQ(reopened.count(), 2);
  // Only the user may reach the socket.
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(QDir(dir.path()).filePath(SingleInstance::kSocketName)).constData(), &info), 0);
  // 077 masks the group and other bits: mode 0700 gives 0, while 0755 would give 055.
  EXPECT_EQ(info.st_mode & 077, 0u);
}

TEST_F(SingleInstanceTest, SocketLeftByADeadProgramIsTakenOver) {
  // A plain file takes the place of the leftover socket: the name is occupied but nothing listens
  // behind it.
  QFile stale(QDir(dir.path()).filePath(SingleInstance::kSocketName));
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  stale.close();
  SingleInstance first(dir.path());
  EXPECT_EQ(first.claim(), SingleInstance::Role::primary);
}

TEST_F(SingleInstanceTest, FolderOthersCanEnterIsNotUsed) {
  ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
  EXPECT_FALSE(SingleInstance::isPrivateDirectory(dir.path()));
  SingleInstance first(dir.path());
  EXPECT_EQ(first.claim(), SingleInstance::Role::standalone);
  EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath(SingleInstance::kSocketName)));
}

TEST_F(SingleInstanceTest, LinkIsNotAPrivateFolder) {
  const QString link = QDir(dir.path()).filePath(QStringLiteral("link"));
  const QString target = QDir(dir.path()).filePath(QStringLiteral("target"));
  ASSERT_TRUE(QDir().mkdir(target));
  // The target is itself acceptable, so the refusal of the link below can only come from its being
  // a link.
  ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0700), 0);
  ASSERT_TRUE(QFile::link(target, link));
  EXPECT_TRUE(SingleInstance::isPrivateDirectory(target));
  EXPECT_FALSE(SingleInstance::isPrivateDirectory(link));
  EXPECT_FALSE(SingleInstance::isPrivateDirectory(QString()));
}

}  // namespace
}  // namespace dorvane
