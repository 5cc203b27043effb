/*
 * Runs the real opener against a shell script in a temporary folder and compares both the answers
 * and the arguments that the script wrote down. The bus is unreachable, so revealing a file has to
 * take the folder fallback. The last test checks the fake by itself.
 */
#include "common/system_url_opener.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "common/fake_url_opener.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using testing::runTask;

// An opener whose program is a script that records its argument and exits with the status the test chose.
class SystemUrlOpenerTest : public ::testing::Test {
 protected:
  // The script appends its first argument as a line to "calls" beside itself, then exits with the
  // number in "status", or 0 while that file does not exist.
  void SetUp() override {
    script_ = dir_.filePath(QStringLiteral("fake-xdg-open"));
    QFile file(script_);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$(dirname \"$0\")/calls\"\nexit \"$(cat \"$(dirname \"$0\")/status\" 2>/dev/null || echo 0)\"\n");
    // Closed before the script runs: the text has to be on disk, and Linux refuses to execute a
    // file still open for writing.
    file.close();
    ASSERT_TRUE(QFile::setPermissions(script_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
  }
  // Each call truncates the old status; the file is flushed and closed on return, before the next
  // run reads it.
  void exitWith(int status) {
    QFile file(dir_.filePath(QStringLiteral("status")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::number(status));
  }
  QStringList calls() const {
    QFile file(dir_.filePath(QStringLiteral("calls")));
    // No file means that the script has not run yet.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
  }
  // A bus that is not there: no file manager answers.
  static QDBusConnection noBus() {
    return QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("dorvane-no-bus"));
  }

  QTemporaryDir dir_;
  QString script_;
};

TEST_F(SystemUrlOpenerTest, OpensWebAndMailAddressesOnly) {
  SystemUrlOpener system(script_, noBus());
  EXPECT_TRUE(runTask(system.openUrl(QUrl(QStringLiteral("https://example.test/用户协议?a=1")))).value());
  EXPECT_TRUE(runTask(system.openUrl(QUrl(QStringLiteral("mailto:help@example.test")))).value());
  // The last two have no scheme at all. The check of the calls below also proves that none of
  // these reached the script.
  for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.test/x", "-h", ""}) {
    EXPECT_FALSE(runTask(system.openUrl(QUrl(QString::fromLatin1(refused)))).value()) << refused;
  }
  EXPECT_EQ(calls(), (QStringList{QStringLiteral("https://example.test/%E7%94%A8%E6%88%B7%E5%8D%8F%E8%AE%AE?a=1"),
                                  QStringLiteral("mailto:help@example.test")}));
}

TEST_F(SystemUrlOpenerTest, ExitStatusDecides) {
  SystemUrlOpener system(script_, noBus());
  exitWith(3);
  EXPECT_FALSE(runTask(system.openPath(dir_.filePath(QStringLiteral("setup.bin")))).value());
  exitWith(0);
  EXPECT_TRUE(runTask(system.openPath(QStringLiteral("-rf"))).value());
  // Relative names are made absolute, so they are never read as options.
  EXPECT_EQ(calls().last(), QDir::current().absoluteFilePath(QStringLiteral("-rf")));
  // Covers the program that cannot start, where no exit status ever comes.
  SystemUrlOpener missing(dir_.filePath(QStringLiteral("no-such-program")),
                          noBus());
  EXPECT_FALSE(runTask(missing.openUrl(QUrl(QStringLiteral("https://example.test")))).value());
}

TEST_F(SystemUrlOpenerTest, RevealOpensTheFolderWhenNoFileManagerAnswers) {
  SystemUrlOpener system(script_, noBus());
  // Neither the folder nor the file exists; the script only records the path it is given.
  const QString file = dir_.filePath(QStringLiteral("案卷/起诉状.docx"));
  EXPECT_TRUE(runTask(system.revealPath(file)).value());
  EXPECT_EQ(calls(), QStringList{dir_.filePath(QStringLiteral("案卷"))});
}

TEST(FakeUrlOpenerTest, RecordsAndRefusesLikeTheRealOne) {
  FakeUrlOpener fake;
  EXPECT_TRUE(runTask(fake.openUrl(QUrl(QStringLiteral("https://a.test")))).value());
  EXPECT_FALSE(runTask(fake.openUrl(QUrl(QStringLiteral("file:///x")))).value());
  fake.answer = false;
  EXPECT_FALSE(runTask(fake.openPath(QStringLiteral("/x"))).value());
  // The refused address is recorded too, hence two.
  EXPECT_EQ(fake.openedUrls.size(), 2);
  EXPECT_EQ(fake.openedPaths, QStringList{QStringLiteral("/x")});
}

}  // namespace
}  // namespace dorvane
