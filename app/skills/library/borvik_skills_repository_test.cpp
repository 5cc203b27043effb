/*
 * Exercises the skill library's listing, metadata merge and folder name check on real files in a
 * temporary home. The listing tests write skill folders, many with a chosen SKILL.md time, list
 * them through one helper and compare the result or the bytes on disk. Listing writes metadata
 * too, so a second listing in a test sees what the first one stored. Where a test sets HOME
 * itself, it does so after the steps that need the temporary home.
 */
#include "skills/library/borvik_skills_repository.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "skills/library/skill_json_files.h"
#include "skills/library/skill_paths.h"
#include "skills/library/skills_home_test_support.h"
#include "testing/file_modes.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using testing::TemporarySkillsHome;

// Only the day varies, so a higher day means a newer SKILL.md; UTC keeps the local time zone out
// of the comparisons.
QDateTime librarySkillTime(int day) { return QDateTime(QDate(2026, 1, day), QTime(10, 0), Qt::UTC); }

QStringList listedSkillIds(const QList<InstalledSkillInfo>& skills) {
  QStringList ids;
  for (const InstalledSkillInfo& skill : skills) ids.append(skill.id);
  return ids;
}

// Failures are recorded without ending the test, and a missing result becomes an empty list.
QList<InstalledSkillInfo> listLibrarySkills(BorvikSkillsRepository& repository) {
  const auto outcome = testing::runTask(repository.loadInstalled());
  EXPECT_TRUE(outcome.finished);
  EXPECT_FALSE(outcome.failed()) << outcome.errorText();
  return outcome.result.value_or(QList<InstalledSkillInfo>{});
}

TEST(SkillLibraryListingTest, ListsRealSkillFoldersNewestFirstAndLeavesTheRestAlone) {
  TemporarySkillsHome home;
  home.writeSkill(QStringLiteral("older"), "---\nname: Older\n---\n", librarySkillTime(1));
  // Has no front matter: the name is expected from the heading and the description from the line
  // below it.
  home.writeSkill(QStringLiteral("newest"), "# Newest\nDoes the newest things.", librarySkillTime(3));
  home.writeSkill(QStringLiteral("middle"), "---\nname: Middle\ndescription_zh: 中间\n---\n", librarySkillTime(2));
  // Not skills: a folder without SKILL.md, a link to a skill, hidden staging and backup copies, a plain file,
  // a SKILL.md that is not UTF-8, a folder named SKILL.md.
  QDir().mkpath(home.skillFolder(QStringLiteral("empty")));
  // The target holds a valid SKILL.md, so only the refusal to follow links keeps "linked" out.
  QFile::link(home.skillFolder(QStringLiteral("older")), home.skillFolder(QStringLiteral("linked")));
  // Day 4 is newer than all the expected skills, so a hidden copy that slipped in would come ahead
  // of them.
  home.writeSkill(QStringLiteral(".older.update-1700000000000000"), "# Staged\n", librarySkillTime(4));
  home.writeSkill(QStringLiteral(".older.backup-1700000000000000"), "# Backup\n", librarySkillTime(4));
  TemporarySkillsHome::writeBytes(home.skillsFolder() + QStringLiteral("/notes.txt"), "x");
  // In UTF-8 the byte E9 opens a three-byte character, which the newline cannot continue, so
  // decoding fails.
  home.writeSkill(QStringLiteral("latin1"), "# Caf\xE9\n", librarySkillTime(5));
  QDir().mkpath(home.skillFolder(QStringLiteral("dir-named")) + QStringLiteral("/SKILL.md"));

  // The index is stamped from this clock, which lets the last check rebuild its exact bytes.
  testing::VirtualClock clock(QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC));
  BorvikSkillsRepository repository(clock);
  const QList<InstalledSkillInfo> skills = listLibrarySkills(repository);

  EXPECT_EQ(listedSkillIds(skills), QStringList({"newest", "middle", "older"}));
  // Stops the test here on a wrong count, as the lines below index into the list.
  ASSERT_EQ(skills.size(), 3);
  EXPECT_EQ(skills[0].name, QStringLiteral("Newest"));
  EXPECT_EQ(skills[0].description, QStringLiteral("Does the newest things."));
  EXPECT_EQ(skills[0].skillMdPath, home.skillFolder(QStringLiteral("newest")) + QStringLiteral("/SKILL.md"));
  EXPECT_EQ(skills[0].modifiedAt, librarySkillTime(3));
  EXPECT_EQ(skills[1].description, QStringLiteral("中间"));
  // Folders that are passed over must not gain a metadata file; for "latin1" this holds because
  // the text is decoded before metadata is written. "linked" is not in this list, since its path
  // leads to the file of "older".
  for (const char* id : {"empty", ".older.update-1700000000000000", "latin1", "dir-named"}) {
    EXPECT_FALSE(QFileInfo::exists(home.skillFolder(QString::fromUtf8(id)) + QStringLiteral("/_skorrel_meta.json")))
        << id;
  }
  const QByteArray index = TemporarySkillsHome::readBytes(home.skillsFolder() + QStringLiteral("/skills_list.json"));
  EXPECT_EQ(index, skillsListFileBytes(skills, clock.now()));
}

TEST(SkillLibraryListingTest, AHandCopiedSkillIsStampedOnceAndKeepsItsFirstInstallTime) {
  TemporarySkillsHome home;
  const QString skillMd = home.writeSkill(QStringLiteral("copied"), "---\nname: 手工技能\nversion: 2.0\n---\n",
                                          librarySkillTime(1));
  BorvikSkillsRepository repository;
  listLibrarySkills(repository);
  const QString metaPath = home.skillFolder(QStringLiteral("copied")) + QStringLiteral("/_skorrel_meta.json");
  SkorrelMetadata expected;
  expected.name = QStringLiteral("手工技能");
  // With neither stored nor install metadata, the time comes from SKILL.md's modification time and
  // not from the clock.
  expected.installedAt = librarySkillTime(1).toMSecsSinceEpoch();
  expected.source = QStringLiteral("local");
  expected.version = QStringLiteral("2.0");
  // Falls back to the front matter's name, as neither an install nor a stored file gives one;
  // skillId has no such fallback and stays empty.
  expected.skillName = QStringLiteral("手工技能");
  EXPECT_EQ(TemporarySkillsHome::readBytes(metaPath), skorrelMetadataFileBytes(expected));

  // An edit moves the skill in the order but not its install time.
  home.writeSkill(QStringLiteral("copied"), "---\nname: 改名\n---\n", librarySkillTime(4));
  // Day 3 lies between the first install time, day 1, and the edit, day 4, so "copied" comes first
  // only if the order follows the edit.
  home.writeSkill(QStringLiteral("other"), "# Other\n", librarySkillTime(3));
  const QList<InstalledSkillInfo> skills = listLibrarySkills(repository);
  EXPECT_EQ(listedSkillIds(skills), QStringList({"copied", "other"}));
  EXPECT_EQ(skills[0].metadata.installedAt, librarySkillTime(1).toMSecsSinceEpoch());
  // The name stored by the first listing comes ahead of the new front matter, so the rename does
  // not show.
  EXPECT_EQ(skills[0].name, QStringLiteral("手工技能"));
  EXPECT_EQ(skills[0].createdAt(), librarySkillTime(1));
}

TEST(SkillLibraryListingTest, ASkillWhoseMetadataCannotBeWrittenIsLeftOut) {
  TemporarySkillsHome home;
  home.writeSkill(QStringLiteral("blocked"), "# Blocked\n", librarySkillTime(1));
  home.writeSkill(QStringLiteral("fine"), "# Fine\n", librarySkillTime(2));
  // A folder in the way of the metadata file (permissions do not stop root).
  QDir().mkpath(home.skillFolder(QStringLiteral("blocked")) + QStringLiteral("/_skorrel_meta.json"));
  BorvikSkillsRepository repository;
  // The failed write throws out of reading "blocked", and the listing catches that for each skill
  // on its own, so "fine" is still reached.
  EXPECT_EQ(listedSkillIds(listLibrarySkills(repository)), QStringList({"fine"}));
}

TEST(SkillLibraryListingTest, StoredMetadataWinsOverTheFrontMatter) {
  TemporarySkillsHome home;
  home.writeSkill(QStringLiteral("store"), "---\nname: Front\ndescription: English\n---\n", librarySkillTime(1));
  // The install time is a quoted number and skillId is absent, which the checks below rely on.
  TemporarySkillsHome::writeBytes(
      home.skillFolder(QStringLiteral("store")) + QStringLiteral("/_skorrel_meta.json"),
      R"({"name": "商店名", "installedAt": "1700000000000", "source": "marketplace", "skillName": "store-skill",
          "description_zh": "商店描述", "unknown": 1})");
  BorvikSkillsRepository repository;
  const QList<InstalledSkillInfo> skills = listLibrarySkills(repository);
  ASSERT_EQ(skills.size(), 1);
  EXPECT_EQ(skills[0].name, QStringLiteral("商店名"));
  EXPECT_EQ(skills[0].description, QStringLiteral("商店描述"));
  EXPECT_EQ(skills[0].metadata.installedAt, 1700000000000);
  // Comes from the stored skillName. The merge itself never fills skillId from a name, so this
  // happens when the file's bytes are read.
  EXPECT_EQ(skills[0].metadata.skillId, QStringLiteral("store-skill"));
  EXPECT_EQ(skills[0].storeSkillId(), QStringLiteral("store-skill"));
}

TEST(SkillLibraryListingTest, NoHomeOrNoFolderListsNothingAndWritesNoIndex) {
  TemporarySkillsHome home;
  BorvikSkillsRepository repository;
  EXPECT_TRUE(listLibrarySkills(repository).isEmpty());
  // The listing returns before it narrows folders or writes the index, so it does not create the
  // folder either.
  EXPECT_FALSE(QFileInfo::exists(home.skillsFolder()));
  // A HOME of blanks counts as none, and loadInstalled then answers an empty list without starting
  // work off the thread.
  setenv("HOME", "  ", 1);
  EXPECT_EQ(BorvikSkillsPaths::localSkillsDirectoryPath(), std::nullopt);
  EXPECT_TRUE(listLibrarySkills(repository).isEmpty());
}

TEST(SkillLibraryListingTest, InstallMetadataOverridesAndRestampsOnlyWhenAsked) {
  TemporarySkillsHome home;
  const QString folder = home.skillFolder(QStringLiteral("pkg"));
  QDir().mkpath(folder);
  const QString text = QStringLiteral("---\nname: Front\nversion: 0.1\nicon_small: s.png\n---\n");
  // Creates the file with install time 100 and the front matter's values, which the next call
  // finds as stored metadata.
  BorvikSkillsRepository::ensureSkillMetadata(100, QStringLiteral("pkg"), text, folder, std::nullopt);

  SkillInstallMetadata install;
  install.source = QStringLiteral("marketplace");
  install.version = QStringLiteral("1.0");
  install.skillId = QStringLiteral("id-1");
  install.skillName = QStringLiteral("store-pkg");
  // The install leaves name and iconSmall empty, so those come from the stored file, while its
  // version "1.0" beats the stored "0.1". Without the restamp flag 100 stays and 200 is dropped.
  const SkorrelMetadata kept = BorvikSkillsRepository::ensureSkillMetadata(200, QStringLiteral("pkg"), text, folder, install);
  EXPECT_EQ(kept.installedAt, 100);
  EXPECT_EQ(kept.name, QStringLiteral("Front"));
  EXPECT_EQ(kept.source, QStringLiteral("marketplace"));
  EXPECT_EQ(kept.version, QStringLiteral("1.0"));
  EXPECT_EQ(kept.iconSmall, QStringLiteral("s.png"));
  EXPECT_EQ(kept.skillId, QStringLiteral("id-1"));
  EXPECT_EQ(kept.skillName, QStringLiteral("store-pkg"));

  // The flag alone decides the restamp: it works without install metadata too, so 300 replaces
  // 100.
  const SkorrelMetadata restamped =
      BorvikSkillsRepository::ensureSkillMetadata(300, QStringLiteral("pkg"), text, folder, std::nullopt, true);
  EXPECT_EQ(restamped.installedAt, 300);
  EXPECT_EQ(restamped.skillId, QStringLiteral("id-1"));  // stored values stay
}

TEST(SkillLibraryPathsTest, FolderNamesAreValidatedBeforeTheyBecomePaths) {
  TemporarySkillsHome home;
  BorvikSkillsRepository repository;
  // Blanks around the name are trimmed before the join. The folder need not exist, as only the
  // path is built.
  EXPECT_EQ(repository.resolveInstalledSkillDirectoryPath(QStringLiteral("  合同 ")), home.skillFolder(QStringLiteral("合同")));
  for (const char* name : {"", "  ", ".", "..", "a/b", "a\\b", "../x", "/abs"}) {
    EXPECT_EQ(repository.resolveInstalledSkillDirectoryPath(QString::fromUtf8(name)), std::nullopt) << name;
  }
  // The slash at the end of HOME must not be doubled in the result.
  setenv("HOME", "/home/lawyer/", 1);
  EXPECT_EQ(BorvikSkillsPaths::localSkillsDirectoryPath(), QStringLiteral("/home/lawyer/.vellomir/skills"));
}

// A library an older version left readable by everyone is narrowed when it is listed, and its index is written
// for the user alone.
TEST(SkillLibraryListingTest, ListingNarrowsTheLibraryToItsOwner) {
  // Under this umask a plainly created file would be readable by others (0644), so the 0600
  // expected below has to come from the writer.
  testing::ScopedUmask mask(022);
  TemporarySkillsHome home;
  home.writeSkill(QStringLiteral("memo"), "# Memo\n");
  const QString base = home.home() + QStringLiteral("/.vellomir");
  // Sets the open modes explicitly, so the test does not depend on how the helper created the
  // folders.
  ASSERT_TRUE(testing::setFileMode(base, 0755));
  ASSERT_TRUE(testing::setFileMode(home.skillsFolder(), 0755));
  BorvikSkillsRepository repository;
  EXPECT_EQ(listedSkillIds(listLibrarySkills(repository)), QStringList{QStringLiteral("memo")});
  // Both levels are narrowed, the base folder as well as the skills folder inside it.
  EXPECT_EQ(testing::fileModeOf(base), 0700u);
  EXPECT_EQ(testing::fileModeOf(home.skillsFolder()), 0700u);
  EXPECT_EQ(testing::fileModeOf(home.skillsFolder() + QStringLiteral("/skills_list.json")), 0600u);
}

}  // namespace
}  // namespace dorvane
