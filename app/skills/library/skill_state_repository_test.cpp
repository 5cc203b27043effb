#include "skills/library/skill_state_repository.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "skills/library/skill_json_files.h"
#include "skills/library/skills_home_test_support.h"
#include "testing/file_modes.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using testing::TemporarySkillsHome;

class SkillStateRepositoryTest : public ::testing::Test {
 protected:
  QSet<QString> disabled() {
    const auto outcome = testing::runTask(repository_.loadDisabled());
    EXPECT_TRUE(outcome.finished);
    return outcome.result.value_or(QSet<QString>{});
  }
  void store(QCoro::Task<void> change) {
    const auto outcome = testing::runTask(std::move(change));
    ASSERT_TRUE(outcome.finished);
    ASSERT_FALSE(outcome.failed()) << outcome.errorText();
  }

  QTemporaryDir base_;
  testing::VirtualClock clock_{QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC)};
  // The state file's folder does not exist yet: the first write creates it.
  SkillStateRepository repository_{base_.path() + QStringLiteral("/nested/base"), clock_};
  QString nestedStatePath() const { return base_.path() + QStringLiteral("/nested/base/skills_state.json"); }
};

TEST_F(SkillStateRepositoryTest, PathKeysAreTrimmedAbsoluteAndNormalised) {
  const QString cwd = QDir::currentPath();
  const std::pair<const char*, QString> cases[] = {
      {"  /a/b/SKILL.md  ", QStringLiteral("/a/b/SKILL.md")},
      {"/a//b/./c/../SKILL.md", QStringLiteral("/a/b/SKILL.md")},
      {"/a/b/", QStringLiteral("/a/b")},
      {"rel/SKILL.md", cwd + QStringLiteral("/rel/SKILL.md")},
      {"./rel/../x", cwd + QStringLiteral("/x")},
  };
  for (const auto& [path, key] : cases) EXPECT_EQ(SkillStateRepository::pathKey(QString::fromUtf8(path)), key) << path;
}

TEST_F(SkillStateRepositoryTest, TwoQuickChangesAreBothStored) {
  // Both start before either has written: the second must read what the first wrote.
  testing::RunningTask<void> first(repository_.setEnabled(QStringLiteral("/s/b/SKILL.md"), false));
  testing::RunningTask<void> second(repository_.setEnabled(QStringLiteral("/s/a/SKILL.md"), false));
  testing::RunningTask<void> third(repository_.setEnabled(QStringLiteral("/s/c/SKILL.md"), false));
  testing::RunningTask<void> fourth(repository_.remove(QStringLiteral("/s/c/SKILL.md")));
  for (auto* task : {&first, &second, &third, &fourth}) {
    ASSERT_TRUE(task->wait().finished);
    EXPECT_FALSE(task->outcome().failed()) << task->outcome().errorText();
  }
  EXPECT_EQ(TemporarySkillsHome::readBytes(nestedStatePath()),
            skillsStateFileBytes({QStringLiteral("/s/a/SKILL.md"), QStringLiteral("/s/b/SKILL.md")}, clock_.now()));
}

TEST_F(SkillStateRepositoryTest, OneEntryAKeySortedWithTheFirstFormKept) {
  QDir().mkpath(base_.path() + QStringLiteral("/nested/base"));
  TemporarySkillsHome::writeBytes(
      nestedStatePath(),
      R"({"version": 1, "disabled": ["/s/z/SKILL.md ", " /s/./z/SKILL.md", "/s/m/SKILL.md", "/s/z/SKILL.md/"]})");
  store(repository_.setEnabled(QStringLiteral("/s/a/SKILL.md"), false));
  store(repository_.setEnabled(QStringLiteral("/s//a/SKILL.md"), false));  // already listed under its key
  EXPECT_EQ(rawDisabledSkillPaths(TemporarySkillsHome::readBytes(nestedStatePath())),
            QStringList({"/s/a/SKILL.md", "/s/m/SKILL.md", "/s/z/SKILL.md"}));
  EXPECT_EQ(disabled(), QSet<QString>({"/s/a/SKILL.md", "/s/m/SKILL.md", "/s/z/SKILL.md"}));

  // Enabling removes every form of the key.
  store(repository_.setEnabled(QStringLiteral(" /s/z/../z/SKILL.md "), true));
  EXPECT_EQ(disabled(), QSet<QString>({"/s/a/SKILL.md", "/s/m/SKILL.md"}));
}

TEST_F(SkillStateRepositoryTest, AMissingOrDamagedFileMeansEverySkillIsEnabled) {
  EXPECT_TRUE(disabled().isEmpty());
  QDir().mkpath(base_.path() + QStringLiteral("/nested/base"));
  TemporarySkillsHome::writeBytes(nestedStatePath(), "{\"disabled\": \"/s/a/SKILL.md\"}");
  EXPECT_TRUE(disabled().isEmpty());
  TemporarySkillsHome::writeBytes(nestedStatePath(), "{\"disabled\": [\"/s/a/SKILL.md\", \"/s/a/SKILL.md/\"]}");
  EXPECT_EQ(disabled(), QSet<QString>({"/s/a/SKILL.md"}));
  // The next change rewrites a damaged file from an empty list.
  TemporarySkillsHome::writeBytes(nestedStatePath(), "{broken");
  store(repository_.setEnabled(QStringLiteral("/s/b/SKILL.md"), false));
  EXPECT_EQ(disabled(), QSet<QString>({"/s/b/SKILL.md"}));
}

TEST_F(SkillStateRepositoryTest, AFailedWriteFailsOnlyItsOwnChangeAndKeepsTheOldState) {
  // A folder where the file should be: writing fails even for root.
  QDir().mkpath(nestedStatePath());
  const auto failed = testing::runTask(repository_.setEnabled(QStringLiteral("/s/a/SKILL.md"), false));
  ASSERT_TRUE(failed.finished);
  ASSERT_TRUE(failed.failed());
  EXPECT_NE(failed.errorText().find("skills_state.json"), std::string::npos) << failed.errorText();
  EXPECT_TRUE(QFileInfo(nestedStatePath()).isDir());

  // The chain goes on: once the way is clear, the next change is written.
  QDir(nestedStatePath()).removeRecursively();
  store(repository_.setEnabled(QStringLiteral("/s/b/SKILL.md"), false));
  EXPECT_EQ(disabled(), QSet<QString>({"/s/b/SKILL.md"}));
}

// The stored switches are the user's: the file is 0600 in a folder 0700 when made, and what an older version
// left readable by others is narrowed when it is read and when it is written.
TEST_F(SkillStateRepositoryTest, TheFileAndItsFolderAreTheOwnersOnly) {
  testing::ScopedUmask mask(022);
  const QString base = QFileInfo(nestedStatePath()).path();
  store(repository_.setEnabled(QStringLiteral("/skills/a/SKILL.md"), false));
  EXPECT_EQ(testing::fileModeOf(nestedStatePath()), 0600u);
  EXPECT_EQ(testing::fileModeOf(base), 0700u);

  ASSERT_TRUE(testing::setFileMode(nestedStatePath(), 0644));
  ASSERT_TRUE(testing::setFileMode(base, 0755));
  EXPECT_EQ(disabled().size(), 1);
  EXPECT_EQ(testing::fileModeOf(nestedStatePath()), 0600u) << "narrowed when read";
  EXPECT_EQ(testing::fileModeOf(base), 0700u);

  ASSERT_TRUE(testing::setFileMode(nestedStatePath(), 0644));
  store(repository_.setEnabled(QStringLiteral("/skills/b/SKILL.md"), false));
  EXPECT_EQ(testing::fileModeOf(nestedStatePath()), 0600u) << "a new file in its place";
}

}  // namespace
}  // namespace dorvane
