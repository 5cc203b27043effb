/*
 * Checks the path functions against made-up environments, so the results do not depend on the
 * machine's own variables, and the wording of past times against a fixed current moment. Only the
 * transcript test touches the disk, below a temporary home directory.
 */
#include "backend/local_paths.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "backend/relative_time.h"
#include "testing/qt_printers.h"

namespace dorvane {
namespace {

QProcessEnvironment environment(std::initializer_list<std::pair<const char*, const char*>> values) {
  // Starts empty rather than from the system environment, so a variable that a case leaves out
  // really is absent.
  QProcessEnvironment env;
  for (const auto& [name, value] : values) env.insert(QLatin1String(name), QString::fromUtf8(value));
  return env;
}

TEST(LocalPathsTest, HomeDirectoryResolution) {
  struct Case {
    QProcessEnvironment env;
    const char* home;
  };
  // In order: blanks around the value are trimmed, USERPROFILE wins over HOME, a blank USERPROFILE
  // is passed over, drive and path are joined as they stand, and a drive alone or nothing at all
  // gives no home.
  const Case cases[] = {
      {environment({{"HOME", " /home/li "}}), "/home/li"},
      {environment({{"USERPROFILE", "/profiles/wang"}, {"HOME", "/home/li"}}), "/profiles/wang"},
      {environment({{"USERPROFILE", "  "}, {"HOME", "/home/li"}}), "/home/li"},
      {environment({{"HOMEDRIVE", "C:"}, {"HOMEPATH", "\\Users\\zhao"}}), "C:\\Users\\zhao"},
      {environment({{"HOMEDRIVE", "C:"}}), ""},
      {environment({}), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolveUserHomeDirectory(c.env), QString::fromUtf8(c.home));
  }
}

TEST(LocalPathsTest, PathsBelowTheHomeDirectory) {
  // The trailing slash must not show up as a doubled one in the results.
  const auto env = environment({{"HOME", "/home/li/"}});
  EXPECT_EQ(resolveBorvikBaseDir(env), QStringLiteral("/home/li/.vellomir"));
  EXPECT_EQ(resolveDefaultExpertPromptPath(env), QStringLiteral("/home/li/.vellomir/legal-expert-prompt.md"));
  EXPECT_EQ(clientLogDirectory(env), QStringLiteral("/home/li/.vellomir/client_logs"));
  // Month, day, hour, minute and second all have one digit here, which shows the padding. The
  // moment is in local time already, so the expected text holds in any time zone.
  const QDateTime moment(QDate(2026, 3, 7), QTime(9, 5, 1), Qt::LocalTime);
  EXPECT_EQ(buildDefaultWorkspaceDirectory(moment, env), QStringLiteral("/home/li/Vellomir/2026-03-07-09-05-01"));
}

TEST(LocalPathsTest, WithoutAHomeDirectoryPathsAreRelativeToTheWorkingDirectory) {
  const QProcessEnvironment none;
  EXPECT_EQ(resolveBorvikBaseDir(none), QStringLiteral(".vellomir"));
  EXPECT_EQ(resolveDefaultExpertPromptPath(none), QStringLiteral(".vellomir/legal-expert-prompt.md"));
  const QDateTime moment(QDate(2026, 12, 31), QTime(23, 59, 58), Qt::LocalTime);
  EXPECT_EQ(buildDefaultWorkspaceDirectory(moment, none), QStringLiteral("Vellomir/2026-12-31-23-59-58"));
}

TEST(LocalPathsTest, TranscriptFolderOfAWorkspace) {
  QTemporaryDir home;
  const auto env = environment({{"HOME", home.path().toUtf8().constData()}});
  // Only this one transcript folder exists, so the second workspace below must give none.
  ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral(".vellomir/projects/案件一"))));
  // The blanks and the trailing slash are removed before the last component is taken.
  EXPECT_EQ(findSdkSessionLogDir(QStringLiteral(" /work/cases/案件一/ "), env),
            home.filePath(QStringLiteral(".vellomir/projects/案件一")));
  EXPECT_EQ(findSdkSessionLogDir(QStringLiteral("/work/cases/案件二"), env), std::nullopt);
  EXPECT_EQ(findSdkSessionLogDir(QStringLiteral("  "), env), std::nullopt);
  // The root is not empty but has no last component to look up.
  EXPECT_EQ(findSdkSessionLogDir(QStringLiteral("/"), env), std::nullopt);
}

TEST(RelativeTimeTest, Texts) {
  const QDateTime now(QDate(2026, 3, 7), QTime(12, 0), Qt::LocalTime);
  struct Case {
    qint64 secondsAgo;
    const char* text;
  };
  // Pairs sit on both sides of each unit's limit, and parts of a unit are cut off: 3599 s is 59
  // minutes, 86399 s is 23 hours, 90000 s is one day. Negative values lie in the future and read
  // as just now, even three days ahead.
  const Case cases[] = {
      {59, "刚刚"},           {60, "1分钟前"},         {61, "1分钟前"},   {3599, "59分钟前"}, {3600, "1小时前"},
      {86340, "23小时前"},    {86399, "23小时前"},     {86400, "1天前"},  {90000, "1天前"},   {-30, "刚刚"},
      {-86400 * 3, "刚刚"},   {86400 * 40, "40天前"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.secondsAgo);
    EXPECT_EQ(formatRelativePastTime(now.addSecs(-c.secondsAgo), QString(), now), QString::fromUtf8(c.text));
  }
  EXPECT_EQ(formatRelativePastTime(std::nullopt, QStringLiteral("暂无执行时间"), now), QStringLiteral("暂无执行时间"));
  // Without a time and without a fallback text the result is empty.
  EXPECT_EQ(formatRelativePastTime(std::nullopt), QString());
  // A time in another zone is compared as the same instant.
  EXPECT_EQ(formatRelativePastTime(now.toUTC().addSecs(-7200), QString(), now), QStringLiteral("2小时前"));
}

}  // namespace
}  // namespace dorvane
