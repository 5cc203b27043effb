/*
 * Tests the logger from the outside, through the lines it prints and the files it leaves in a
 * temporary folder. The fixture captures the process-wide logger with a virtual clock, so time
 * stamps and the names of rotated files are exact. Files with a chosen size and age are put in
 * place first, and one more warning then sets off the rotation or the clean-up. The permission
 * test drives ClientLogFile directly instead.
 */
#include "backend/app_logger.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "backend/client_log_file.h"
#include "backend/format_error.h"
#include "backend/http_call_error.h"
#include "testing/log_capture.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using std::chrono::seconds;

class AppLoggerTest : public ::testing::Test {
 protected:
  QString logDir() const { return dir_.filePath(QStringLiteral("client_logs")); }
  // A file that cannot be opened reads as empty text, so an empty result alone does not prove that
  // the file exists.
  QString fileText() const {
    QFile file(logDir() + QStringLiteral("/client.log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }
  // Everything in the folder except client.log counts as rotated, sorted by name, so the expected
  // lists have to be in name order too.
  QStringList rotatedFiles() const {
    QStringList names = QDir(logDir()).entryList(QDir::Files, QDir::Name);
    names.removeAll(QStringLiteral("client.log"));
    return names;
  }
  // Replaces the file if it exists and gives it a chosen modification time, which lets a test make
  // files that look old.
  void writeFile(const QString& name, qint64 size, const QDateTime& modified) const {
    QDir().mkpath(logDir());
    QFile file(logDir() + u'/' + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, 'x'));
    file.flush();  // a later flush would stamp the real time
    ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
  }

  // 2026-03-07 09:05:01.042 local time.
  testing::VirtualClock clock_{QDateTime(QDate(2026, 3, 7), QTime(9, 5, 1, 42), Qt::LocalTime)};
  // The folder and the clock are declared before the capture because its initialiser uses both; it
  // is also destroyed before them.
  QTemporaryDir dir_;
  testing::LogCapture log_{logDir(), clock_};
};

TEST_F(AppLoggerTest, EveryLevelOnTheConsoleWarningsAndWorseInTheFile) {
  AppLogger::trace(QStringLiteral("t"));
  AppLogger::debug(QStringLiteral("d"));
  AppLogger::info(QStringLiteral("信息"));
  // The three lower levels must not even create the file, so this check has to come before the
  // first warning.
  EXPECT_FALSE(QFile::exists(logDir() + QStringLiteral("/client.log")));
  AppLogger::warning(QStringLiteral("警告"));
  AppLogger::error(QStringLiteral("错误"), std::make_exception_ptr(std::runtime_error("boom")));
  AppLogger::fatal(QStringLiteral("致命"), nullptr, QStringLiteral("#0 main\n#1 start"));
  // A stack trace is a single entry with line breaks inside it, so the three events that carry no
  // error or trace, and the two that do, give eight entries in all with the first three levels'
  // lines.
  EXPECT_EQ(log_.lines(), (QStringList{
                              QStringLiteral("[2026-03-07 09:05:01] [TRACE] t"),
                              QStringLiteral("[2026-03-07 09:05:01] [DEBUG] d"),
                              QStringLiteral("[2026-03-07 09:05:01] [INFO] 信息"),
                              QStringLiteral("[2026-03-07 09:05:01] [WARNING] 警告"),
                              QStringLiteral("[2026-03-07 09:05:01] [ERROR] 错误"),
                              QStringLiteral("[Error] boom"),
                              QStringLiteral("[2026-03-07 09:05:01] [FATAL] 致命"),
                              QStringLiteral("[StackTrace]\n#0 main\n#1 start"),
                          }));
  EXPECT_EQ(fileText(), QStringLiteral("[2026-03-07 09:05:01] [WARNING] 警告\n"
                                       "[2026-03-07 09:05:01] [ERROR] 错误\n[Error] boom\n"
                                       "[2026-03-07 09:05:01] [FATAL] 致命\n[StackTrace]\n#0 main\n#1 start\n"));
  const auto uploadable = testing::runTask(AppLogger::getUploadableClientLogFile());
  ASSERT_TRUE(uploadable.value());
  EXPECT_EQ(*uploadable.value(), QFileInfo(logDir() + QStringLiteral("/client.log")).absoluteFilePath());
}

// Nothing is logged here, so this covers the missing file.
TEST_F(AppLoggerTest, NoUploadableFileWhenItIsEmptyOrMissing) {
  EXPECT_EQ(testing::runTask(AppLogger::getUploadableClientLogFile()).value(), std::nullopt);
}

TEST_F(AppLoggerTest, AFormatErrorInsideAnHttpFailureShowsItsOffsetAndSource) {
  // The format error is the cause inside the HTTP failure. The logger has to look through the
  // outer error to find it, which gives four entries: the message, the outer error, the offset and
  // the source text.
  const auto inner = std::make_exception_ptr(FormatError(QStringLiteral("Unexpected character"), 12, QStringLiteral("{\"a\": 1, \"b\" x}")));
  const auto failure = std::make_exception_ptr(HttpCallError(HttpCallError::Kind::unknown, QStringLiteral("坏的回答"),
                                                             {QStringLiteral("POST"), QStringLiteral("/x"), QUrl(QStringLiteral("http://h/x"))},
                                                             std::nullopt, inner));
  AppLogger::warning(QStringLiteral("解析失败"), failure);
  const QStringList lines = log_.lines();
  ASSERT_EQ(lines.size(), 4);
  EXPECT_EQ(lines[0], QStringLiteral("[2026-03-07 09:05:01] [WARNING] 解析失败"));
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("[Error] HttpCallError [unknown]: 坏的回答")));
  EXPECT_EQ(lines[2], QStringLiteral("[FormatException] offset=12"));
  EXPECT_EQ(lines[3], QStringLiteral("[FormatException source]\n{\"a\": 1, \"b\" x}"));

  log_.clear();
  AppLogger::error(QStringLiteral("无偏移"), std::make_exception_ptr(FormatError(QStringLiteral("bad"))));
  // Without an offset the line is still printed, with "unknown" in place of the number.
  EXPECT_EQ(log_.lines().at(2), QStringLiteral("[FormatException] offset=unknown"));
}

TEST_F(AppLoggerTest, ALogIsRotatedUnderItsTimeStampedNameAsSoonAsItPassesItsLimit) {
  const auto sizeOf = [this](const QString& name) { return QFileInfo(logDir() + u'/' + name).size(); };
  // Starts 100 bytes below the limit. The first warning takes 45 bytes in UTF-8 with its line
  // break, leaving the file 55 below. The second takes 233 (a 32-byte prefix, 200 letters and the
  // line break), which puts it 178 above, inside the range checked below.
  writeFile(QStringLiteral("client.log"), ClientLogFile::kRotateAboveBytes - 100, clock_.now());
  AppLogger::warning(QStringLiteral("不到上限"));
  EXPECT_TRUE(rotatedFiles().isEmpty());
  // The clock does not move: the file that passes its limit is rotated at once, with the line that passed it.
  AppLogger::warning(QString(200, u'x'));
  ASSERT_EQ(rotatedFiles(), QStringList{QStringLiteral("2026-03-07-09-05-01-042.log")});
  EXPECT_GT(sizeOf(rotatedFiles()[0]), ClientLogFile::kRotateAboveBytes);
  EXPECT_LT(sizeOf(rotatedFiles()[0]), ClientLogFile::kRotateAboveBytes + 300);
  // The line that passed the limit went along with the rotated file, so nothing of it may be left
  // in client.log.
  EXPECT_EQ(fileText(), QString());
  AppLogger::warning(QStringLiteral("轮转后"));
  EXPECT_EQ(fileText(), QStringLiteral("[2026-03-07 09:05:01] [WARNING] 轮转后\n"));

  // Passing the limit again within the same millisecond: the next file gets a name of its own.
  writeFile(QStringLiteral("client.log"), ClientLogFile::kRotateAboveBytes, clock_.now());
  AppLogger::warning(QStringLiteral("再次"));
  // The name with "-1" comes first because '-' sorts before '.'.
  EXPECT_EQ(rotatedFiles(), (QStringList{QStringLiteral("2026-03-07-09-05-01-042-1.log"),
                                         QStringLiteral("2026-03-07-09-05-01-042.log")}));
  EXPECT_GT(sizeOf(QStringLiteral("2026-03-07-09-05-01-042-1.log")), ClientLogFile::kRotateAboveBytes);
}

TEST_F(AppLoggerTest, RotationKeepsTheFiveNewestRotatedFiles) {
  const QDateTime base = clock_.now().addDays(-10);
  // The files are one minute apart and a higher number is newer, so order by name and order by age
  // agree.
  for (int i = 0; i < 7; ++i) writeFile(QStringLiteral("old-%1.log").arg(i), 10, base.addSecs(i * 60));
  // A check that does not rotate leaves them.
  AppLogger::warning(QStringLiteral("小"));
  EXPECT_EQ(rotatedFiles().size(), 7);
  writeFile(QStringLiteral("client.log"), ClientLogFile::kRotateAboveBytes + 10, clock_.now());
  // Moves the clock from 09:05:01 to 09:06:01, which shows up in the name of the rotated file.
  clock_.advance(seconds(60));
  AppLogger::warning(QStringLiteral("大"));
  // The newly rotated file counts as one of the five, so only four old ones stay: old-3 to old-6.
  // The three oldest are removed.
  EXPECT_EQ(rotatedFiles(), (QStringList{QStringLiteral("2026-03-07-09-06-01-042.log"), QStringLiteral("old-3.log"),
                                         QStringLiteral("old-4.log"), QStringLiteral("old-5.log"), QStringLiteral("old-6.log")}));
}

TEST_F(AppLoggerTest, TheLogFolderAndItsFilesAreTheUsersAloneAlsoWhenTheyWereNot) {
  // Uses lstat so that a link is judged itself and not its target. The mask keeps the special bits
  // as well as the permissions, so a stray one fails the comparison. A path that cannot be read
  // gives 0, which matches neither expected mode.
  const auto modeOf = [](const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : mode_t{0};
  };
  const auto setMode = [](const QString& path, mode_t mode) {
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
  };
  struct Case {
    const char* what;
    bool existedWide;
    qsizetype files;  // client.log, and the rotated and older files
  };
  // In the first case the log makes the folder and one file. In the second, client.log starts one
  // byte over the limit, so the write rotates it, and the folder ends up with a new client.log,
  // the rotated file and old.log.
  for (const Case& c : {Case{"made by the log", false, 1}, Case{"left wide by an older version", true, 3}}) {
    SCOPED_TRACE(c.what);
    const QString folder = dir_.filePath(QString::fromLatin1(c.what) + QStringLiteral("/client_logs"));
    if (c.existedWide) {
      ASSERT_TRUE(QDir().mkpath(folder));
      QFile big(folder + QStringLiteral("/client.log"));
      ASSERT_TRUE(big.open(QIODevice::WriteOnly));
      big.write(QByteArray(ClientLogFile::kRotateAboveBytes + 1, 'x'));
      big.close();
      QFile old(folder + QStringLiteral("/old.log"));
      ASSERT_TRUE(old.open(QIODevice::WriteOnly));
      old.close();
      // Sets the wide modes explicitly, since the modes given at creation depend on the umask of
      // the process.
      ASSERT_TRUE(setMode(folder, 0755));
      ASSERT_TRUE(setMode(folder + QStringLiteral("/client.log"), 0644));
      ASSERT_TRUE(setMode(folder + QStringLiteral("/old.log"), 0644));
    }
    QStringList problems;
    // Collects whatever the file reports through its callback, so a failed change of permissions
    // cannot pass unnoticed if it is reported.
    ClientLogFile file(folder, clock_, [&](const QString& line) { problems.push_back(line); });
    file.write({QStringLiteral("私密")});
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
    EXPECT_EQ(modeOf(folder), 0700u);
    const QStringList files = QDir(folder).entryList(QDir::Files);
    EXPECT_EQ(files.size(), c.files);
    for (const QString& name : files) {
      SCOPED_TRACE(name.toStdString());
      EXPECT_EQ(modeOf(folder + u'/' + name), 0600u);
    }
  }
}

// Asks only for the path and logs nothing, so the test itself writes no line to the default
// folder.
TEST(AppLoggerDefaultsTest, TheLogFolderIsBelowTheBaseDirectory) {
  testing::VirtualClock clock;
  testing::LogCapture capture(QString(), clock);
  // An empty folder in the options means the default one.
  EXPECT_TRUE(AppLogger::clientLogFilePath().endsWith(QStringLiteral("/.vellomir/client_logs/client.log")));
}

}  // namespace
}  // namespace dorvane
