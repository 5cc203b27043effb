/*
 * Drives a skills repository against a throwaway home folder and checks both the message it
 * answers with and what is left on disk. The fixture points HOME into a temporary folder before a
 * test body runs and puts it back afterwards, and its wrappers run a repository task to its end
 * and hand back an empty optional for success or the refusal text. Most tests are tables: a loop
 * takes each row through install, replace, precheck or name lookup, then compares folder lists,
 * file trees and contents. Hidden entries are part of those listings, so work folders left behind
 * by an operation make a test fail. The last groups cover size limits, pipes, links and folder
 * modes.
 */
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "skills/install/skill_folder_copy.h"
#include "skills/library/borvik_skills_repository.h"
#include "skills/library/library_size_limits.h"
#include "testing/file_modes.h"
#include "testing/named_pipe.h"
#include "testing/qt_printers.h"
#include "testing/task_runner.h"
#include "testing/zip_writer.h"

// Helpers live in a namespace of this file: the test program compiles its files together.
namespace dorvane::skill_installer_test {

using testing::runTask;
using testing::ZipWriter;

// The name here differs from the zip names used below, which shows where a folder name comes from:
// zips holding this text install under their top folder or file name, while the display name
// lookup answers "Demo Skill".
const QByteArray kSkillMd = "---\nname: Demo Skill\ndescription: does things\n---\n# Demo\nbody\n";
// The builtin flag in the front matter is what makes an uninstall refuse this skill.
const QByteArray kBuiltinSkillMd = "---\nname: Core\nbuiltin: true\n---\nbody\n";
// An archive with no entries at all: only the end of its central directory.
const QByteArray kZipWithoutEntries = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');

// Returns a marker instead of empty bytes when the file can't be opened, so that a missing file
// never compares equal to an empty one.
QByteArray readBack(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Makes the parent folders first, so tests can name a deep path directly. A failed ASSERT returns
// from this helper only; the calling test is marked as failed but goes on.
void writeFile(const QString& path, const QByteArray& content) {
  ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(content);
}

// A file of `size` bytes that takes no room on disk.
void writeSparseFile(const QString& path, qint64 size) {
  // Unlike writeFile, this makes no parent folders, so the folder of `path` must already exist.
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_TRUE(file.resize(size));
}

// Uses lstat, so a link reports its own mode and not that of its target. The mask keeps the
// permission bits with setuid, setgid and sticky; a path that can't be read gives 0.
quint32 permissionsOf(const QString& path) {
  struct stat info {};
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Every file below `root` with its content, paths relative and sorted; folders end in "/".
QStringList treeOf(const QString& root) {
  QStringList tree;
  const QDir base(root);
  // The lambda calls itself through the std::function it captures by reference. A folder's own
  // line is added before its children, giving "scripts/" and then "scripts/run.sh".
  const std::function<void(const QString&)> walk = [&](const QString& folder) {
    // Hidden brings in dot files and System brings in pipes and dangling links, so stray items of
    // those kinds show up in a comparison. Names sort by case, which is why the expected lists
    // read "SKILL.md", "_skorrel_meta.json", "scripts/": capitals, underscore, small letters.
    for (const QFileInfo& item : QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                                             QDir::System, QDir::Name)) {
      const QString relative = base.relativeFilePath(item.filePath());
      // isDir() follows links, so the second test is needed: without it a link to a folder would
      // be walked, and one pointing at a folder above it would never end. Links are listed by name
      // alone.
      if (item.isDir() && !item.isSymLink()) {
        tree << relative + QLatin1Char('/');
        walk(item.filePath());
      } else {
        tree << relative;
      }
    }
  };
  walk(root);
  return tree;
}

// GoogleTest builds a new fixture for each test, so each has its own temporary folder and
// repository. The repository is constructed before SetUp changes HOME, so these tests rely on it
// looking up the home folder when it is called, not when it is made.
class SkillInstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    previousHome_ = qgetenv("HOME");
    // Kept apart from the value, so that TearDown can tell an unset HOME from one set to an empty
    // string.
    hadHome_ = qEnvironmentVariableIsSet("HOME");
    // The home folder itself is not created here, so a first install also has to make every folder
    // above the skill.
    qputenv("HOME", QFile::encodeName(home()));
  }
  void TearDown() override {
    if (hadHome_) {
      qputenv("HOME", previousHome_);
    } else {
      qunsetenv("HOME");
    }
  }

  QString home() const { return tmp_.filePath(QStringLiteral("home")); }
  QString skills() const { return home() + QStringLiteral("/.vellomir/skills"); }
  QString skill(const QString& folder) const { return skills() + QLatin1Char('/') + folder; }
  // Gives a path beside the home folder, for sources and link targets that must stay outside the
  // skills folder.
  QString elsewhere(const QString& name) const { return tmp_.filePath(name); }

  // The folders of the skills folder, hidden ones included.
  QStringList skillFolders() const {
    // Plain files such as skills_list.json are left out, and a skills folder that doesn't exist
    // gives an empty list. Links to folders are included.
    return QDir(skills()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
  }

  // Runs the install to its end and returns nullopt for success or the refusal text. A task that
  // throws or doesn't finish is a test failure of its own and returns "<threw>", which matches
  // none of the expected results.
  BorvikSkillsRepository::Failure installZip(const QString& name, const QByteArray& bytes,
                                             SkillInstallMetadata metadata = {}) {
    const auto outcome = runTask(repository_.installSkillFromZipBytes(name, bytes, std::move(metadata)));
    // EXPECT and not ASSERT, because ASSERT returns without a value and so can't be used in a
    // function that returns one.
    EXPECT_TRUE(outcome.finished && !outcome.failed()) << outcome.errorText();
    return outcome.finished && !outcome.failed() ? outcome.value() : QStringLiteral("<threw>");
  }
  // The zip name is fixed, as a replace takes its target from `folder`; the name inside the
  // package has no say either.
  BorvikSkillsRepository::Failure replace(const QString& folder, const QByteArray& bytes,
                                          SkillInstallMetadata metadata = {}) {
    const auto outcome = runTask(repository_.replaceInstalledSkillFromZipBytes(folder, std::move(metadata),
                                                                               QStringLiteral("update.zip"), bytes));
    EXPECT_TRUE(outcome.finished && !outcome.failed()) << outcome.errorText();
    return outcome.finished && !outcome.failed() ? outcome.value() : QStringLiteral("<threw>");
  }
  BorvikSkillsRepository::Failure uninstall(const QString& folder) {
    const auto outcome = runTask(repository_.uninstallInstalledSkill(folder));
    EXPECT_TRUE(outcome.finished && !outcome.failed()) << outcome.errorText();
    return outcome.finished && !outcome.failed() ? outcome.value() : QStringLiteral("<threw>");
  }
  // Passes only the path, so the repository itself has to tell zip from markdown.
  BorvikSkillsRepository::Failure installPicked(const QString& path) {
    const auto outcome = runTask(repository_.installFromPickerFile(path));
    EXPECT_TRUE(outcome.finished && !outcome.failed()) << outcome.errorText();
    return outcome.finished && !outcome.failed() ? outcome.value() : QStringLiteral("<threw>");
  }

  QTemporaryDir tmp_;
  QByteArray previousHome_;
  bool hadHome_ = false;
  // Declared after tmp_ and therefore destroyed before it, while the temporary folder still
  // exists.
  BorvikSkillsRepository repository_;
};

TEST_F(SkillInstallerTest, PackagesInstallIntoTheFolderTheirLayoutNamesOrAreRefusedAndLeaveNothing) {
  struct Case {
    const char* name;
    QString zipName;
    QByteArray zip;
    // nullopt means the package must install; a text is the exact refusal, and then `folder` and
    // `tree` stay empty.
    std::optional<QString> failure;
    QString folder;    // where it installs
    QStringList tree;  // what the skill folder then holds, metadata file included
  };
  // A single top folder wins over the zip's name and is lower-cased: "whatever.zip" holding
  // "MySkill/SKILL.md" gives "myskill" with SKILL.md at its root. Without one, the zip's name is
  // used, minus extension and leading dots, so "..Hidden Skill.zip" gives "hidden skill" and
  // "....zip", with nothing left, gives "skill". The first row is used again after the loop and
  // must keep its executable script.
  const QList<Case> cases = {
      {"one top folder is stripped", "whatever.zip",
       ZipWriter().folder("MySkill/").file("MySkill/SKILL.md", kSkillMd).file("MySkill/scripts/run.sh", "#!/bin/sh\n", 0755).bytes(),
       std::nullopt, "myskill", {"SKILL.md", "_skorrel_meta.json", "scripts/", "scripts/run.sh"}},
      {"files at the root keep the zip's name", "Contract Review.zip",
       ZipWriter().file("SKILL.md", kSkillMd).file("refs/a.md", "a").bytes(), std::nullopt, "contract review",
       {"SKILL.md", "_skorrel_meta.json", "refs/", "refs/a.md"}},
      {"backslashes and leading slashes", "Pack.zip",
       ZipWriter().file("/SKILL.md", kSkillMd).file("\\abs\\file.txt", "x").bytes(), std::nullopt, "pack",
       {"SKILL.md", "_skorrel_meta.json", "abs/", "abs/file.txt"}},
      {"leading dots of the name go", "..Hidden Skill.zip", ZipWriter().file("SKILL.md", kSkillMd).bytes(), std::nullopt,
       "hidden skill", {"SKILL.md", "_skorrel_meta.json"}},
      {"a name of dots only", "....zip", ZipWriter().file("SKILL.md", kSkillMd).bytes(), std::nullopt, "skill",
       {"SKILL.md", "_skorrel_meta.json"}},
      {"SKILL.md in lower case", "lower.zip", ZipWriter().file("skill.md", kSkillMd).bytes(),
       QStringLiteral("zip 中未找到 SKILL.md（需位于技能目录根路径）"), "", {}},
      {"SKILL.md one folder too deep", "deep.zip", ZipWriter().file("a/SKILL.md", kSkillMd).file("b/readme.txt", "r").bytes(),
       QStringLiteral("zip 中未找到 SKILL.md（需位于技能目录根路径）"), "", {}},
      {"a parent segment", "evil.zip", ZipWriter().file("SKILL.md", kSkillMd).file("../evil.txt", "x").bytes(),
       QStringLiteral("zip 包含非法路径：../evil.txt"), "", {}},
      {"an inner climb out", "evil.zip", ZipWriter().file("SKILL.md", kSkillMd).file("a/../../x", "x").bytes(),
       QStringLiteral("zip 包含非法路径：a/../../x"), "", {}},
      {"a link entry", "link.zip", ZipWriter().file("SKILL.md", kSkillMd).link("data", "/etc").bytes(),
       QStringLiteral("zip 包含非法路径：data"), "", {}},
      {"an entry named ..", "dots.zip", ZipWriter().file("SKILL.md", kSkillMd).file("..", "x").bytes(),
       QStringLiteral("解压失败：zip 路径越界：.."), "", {}},
      {"folders only", "folders.zip", ZipWriter().folder("a/").folder("a/b/").bytes(),
       QStringLiteral("zip 中未找到可解压文件"), "", {}},
      {"no entries", "none.zip", kZipWithoutEntries, QStringLiteral("zip 文件为空"), "", {}},
      // The name would come from the first SKILL.md and the file on disk from the second.
      {"two entries for SKILL.md", "twice.zip",
       ZipWriter().file("SKILL.md", "---\nname: First\n---\n").file("./SKILL.md", "---\nname: Second\n---\n").bytes(),
       QStringLiteral("zip 包含重复的文件：./SKILL.md"), "", {}},
      {"two entries for one file", "twice.zip",
       ZipWriter().file("Kit/SKILL.md", kSkillMd).file("Kit/a.txt", "1").file("Kit//a.txt", "2").bytes(),
       QStringLiteral("zip 包含重复的文件：Kit//a.txt"), "", {}},
      {"a SKILL.md larger than any skill's text", "long.zip",
       ZipWriter().file("SKILL.md", "---\nname: Long\n---\n" + QByteArray(4 * 1024 * 1024, 'x')).bytes(),
       QStringLiteral("zip 中的 SKILL.md 超过 4 MB 的上限"), "", {}},
      {"no bytes", "none.zip", QByteArray(), QStringLiteral("zip 文件为空"), "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each row from nothing. Otherwise a folder from an earlier row would push a later one
    // of the same name to a suffix, or hide what a refused package left behind.
    QDir(home()).removeRecursively();
    EXPECT_EQ(installZip(c.zipName, c.zip), c.failure);
    if (c.failure) {
      // A refusal must leave no folder at all, not even a hidden one holding half an unpacked
      // package.
      EXPECT_TRUE(skillFolders().isEmpty()) << skillFolders().join(", ").toStdString();
      continue;
    }
    // Comparing the whole list also proves that no second or hidden folder was made next to the
    // skill.
    EXPECT_EQ(skillFolders(), QStringList{c.folder});
    EXPECT_EQ(treeOf(skill(c.folder)), c.tree);
    EXPECT_EQ(readBack(skill(c.folder) + "/SKILL.md"), kSkillMd);
  }
  // Execute bits survive; the listing ran after the install.
  QDir(home()).removeRecursively();
  // Installs the first row again, since the loop has wiped the home folder many times since. The
  // zip's own name "x" must not matter, as the package has a top folder.
  ASSERT_EQ(installZip("x.zip", cases[0].zip), std::nullopt);
  EXPECT_EQ(permissionsOf(skill("myskill/scripts/run.sh")), 0755u);
  EXPECT_TRUE(QFileInfo::exists(skills() + "/skills_list.json"));
}

TEST_F(SkillInstallerTest, UnreadableAndOversizedPackagesAreRefusedBeforeAFolderIsMade) {
  ZipWriter many;
  many.file("SKILL.md", kSkillMd);
  // With SKILL.md this makes 10001 entries, one more than the limit. They are empty, so the count
  // alone can be the reason for the refusal.
  for (int i = 0; i < 10000; ++i) many.file(QStringLiteral("f/%1").arg(i), QByteArray());
  // 0x20000001 is 536870913, one byte over the limit of 536870912, while the real content is only
  // the short kSkillMd. The refusal therefore has to rest on the declared size, before anything is
  // unpacked.
  const struct {
    const char* name;
    QByteArray zip;
    QString failure;
  } cases[] = {
      {"not a zip", "garbage bytes", "解压失败：Failed to read archive: "},
      {"more than 10,000 entries", many.bytes(), "解压失败：Archive holds 10001 entries, more than the limit of 10000"},
      {"declares more than 512 MiB", testing::withDeclaredSize(ZipWriter().file("SKILL.md", kSkillMd).bytes(), 0x20000001),
       "解压失败：Archive unpacks to more than the limit of 536870912 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BorvikSkillsRepository::Failure failure = installZip("big.zip", c.zip);
    ASSERT_TRUE(failure);
    // Only the start is compared, because the first row leaves open what the reader says after its
    // prefix.
    EXPECT_TRUE(failure->startsWith(c.failure)) << failure->toStdString();
    EXPECT_TRUE(skillFolders().isEmpty());
  }
}

TEST_F(SkillInstallerTest, NameCollisionsTakeTheNextFreeSuffix) {
  const QByteArray zip = ZipWriter().file("SKILL.md", kSkillMd).bytes();
  // Takes the suffix _1 with a plain file. Three installs must then land on the bare name, _2 and
  // _3: anything of that name blocks it, not just a folder, and the file keeps its content.
  writeFile(skills() + "/contract review_1", "a file, not a folder");
  for (int i = 0; i < 3; ++i) ASSERT_EQ(installZip("Contract Review.zip", zip), std::nullopt);
  EXPECT_EQ(skillFolders(), (QStringList{"contract review", "contract review_2", "contract review_3"}));
  EXPECT_EQ(readBack(skills() + "/contract review_1"), "a file, not a folder");
}

TEST_F(SkillInstallerTest, InstallsRunningTogetherNeverShareAFolder) {
  const QByteArray first = ZipWriter().file("SKILL.md", "# First\n").bytes();
  const QByteArray second = ZipWriter().file("SKILL.md", "# Second\n").bytes();
  // Both tasks are created before either is waited for, so the choice of a free name and the
  // making of the folder can overlap.
  testing::RunningTask<BorvikSkillsRepository::Failure> a(repository_.installSkillFromZipBytes("Same.zip", first));
  testing::RunningTask<BorvikSkillsRepository::Failure> b(repository_.installSkillFromZipBytes("Same.zip", second));
  ASSERT_EQ(a.wait().value(), std::nullopt);
  ASSERT_EQ(b.wait().value(), std::nullopt);
  EXPECT_EQ(skillFolders(), (QStringList{"same", "same_1"}));
  // Which install gets the bare name is not fixed, so the contents are compared as sets. Two
  // different texts also show that neither install wrote over the other.
  EXPECT_EQ(QSet<QByteArray>({readBack(skill("same/SKILL.md")), readBack(skill("same_1/SKILL.md"))}),
            QSet<QByteArray>({"# First\n", "# Second\n"}));
}

TEST_F(SkillInstallerTest, WithoutHomeNothingInstalls) {
  // Happens after SetUp, so the repository already exists; TearDown still restores the saved
  // value.
  qunsetenv("HOME");
  EXPECT_EQ(installZip("a.zip", ZipWriter().file("SKILL.md", kSkillMd).bytes()), QStringLiteral("无法解析用户主目录"));
  EXPECT_EQ(replace("a", ZipWriter().file("SKILL.md", kSkillMd).bytes()), QStringLiteral("无法解析用户主目录"));
  const auto markdown = runTask(repository_.installSkillFromMarkdown(QString::fromUtf8(kSkillMd), "a.md"));
  EXPECT_EQ(markdown.value(), QStringLiteral("无法解析用户主目录"));
  // Uninstall has its own answer here: without a home folder it reports an invalid folder name,
  // unlike install and replace.
  EXPECT_EQ(uninstall("a"), QStringLiteral("无效的技能目录名"));
  writeFile(elsewhere("a.zip"), ZipWriter().file("SKILL.md", kSkillMd).bytes());
  // The precheck reports the problem inside its result, with ok false, and names no target folder,
  // as there is no skills folder in which to look for a free name.
  const auto precheck = runTask(repository_.precheckZipFromPickerFile(elsewhere("a.zip")));
  ASSERT_TRUE(precheck.value());
  EXPECT_FALSE(precheck.value()->ok);
  EXPECT_EQ(precheck.value()->message, QStringLiteral("无法解析用户主目录"));
  EXPECT_FALSE(precheck.value()->targetDirName);
}

TEST_F(SkillInstallerTest, AReplaceSwapsTheFolderAndLeavesNoHiddenFolder) {
  ASSERT_EQ(installZip("demo.zip", ZipWriter().file("SKILL.md", kSkillMd).file("old.txt", "old").bytes()), std::nullopt);
  SkillInstallMetadata metadata;
  metadata.source = "marketplace";
  metadata.version = "2.0.0";
  metadata.skillId = "sk-1";
  // The package's top folder is "Demo/", yet the update has to land in "demo", the folder that was
  // asked for.
  const QByteArray update = ZipWriter().folder("Demo/").file("Demo/SKILL.md", "# Demo 2\n").file("Demo/new.txt", "new").bytes();
  // The blanks around the name must be trimmed before the folder is looked up.
  EXPECT_EQ(replace("  demo  ", update, metadata), std::nullopt);
  EXPECT_EQ(skillFolders(), QStringList{"demo"});
  // old.txt must be gone: a replace swaps the whole folder and doesn't merge new files into the
  // old ones.
  EXPECT_EQ(treeOf(skill("demo")), (QStringList{"SKILL.md", "_skorrel_meta.json", "new.txt"}));
  EXPECT_EQ(readBack(skill("demo/SKILL.md")), "# Demo 2\n");
  const QByteArray meta = readBack(skill("demo/_skorrel_meta.json"));
  EXPECT_TRUE(meta.contains("\"marketplace\"")) << meta.toStdString();
  EXPECT_TRUE(meta.contains("\"2.0.0\"")) << meta.toStdString();
}

TEST_F(SkillInstallerTest, AFailedReplaceLeavesTheInstalledFolderAsItWas) {
  ASSERT_EQ(installZip("demo.zip", ZipWriter().file("SKILL.md", kSkillMd).file("old.txt", "old").bytes()), std::nullopt);
  const QStringList before = treeOf(skill("demo"));
  // A valid package, so rows that use it can be refused only because of their folder name.
  const QByteArray good = ZipWriter().file("SKILL.md", kSkillMd).bytes();
  const struct {
    const char* name;
    QString folder;
    QByteArray zip;
    QString failure;
  } cases[] = {
      {"no SKILL.md", "demo", ZipWriter().file("readme.md", "r").bytes(), "zip 中未找到 SKILL.md（需位于技能目录根路径）"},
      {"an illegal path", "demo", ZipWriter().file("SKILL.md", kSkillMd).file("../x", "x").bytes(), "zip 包含非法路径：../x"},
      {"an entry climbing out on unpack", "demo", ZipWriter().file("SKILL.md", kSkillMd).file("..", "x").bytes(),
       "解压失败：zip 路径越界：.."},
      {"not a zip", "demo", "garbage", "解压失败：Failed to read archive: Not a zip archive"},
      {"empty bytes", "demo", QByteArray(), "zip 文件为空"},
      {"a missing folder", "gone", good, "技能目录不存在"},
      {"an empty name", " ", good, "无效的技能目录名"},
      {"a dot", ".", good, "无效的技能目录名"},
      {"two dots", "..", good, "无效的技能目录名"},
      {"a path", "a/b", good, "无效的技能目录名"},
      {"a backslash path", "a\\b", good, "无效的技能目录名"},
  };
  // The rows share one installed skill without a reset, since each must leave it untouched. A row
  // that damages it makes the following rows fail as well.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(replace(c.folder, c.zip), c.failure);
    EXPECT_EQ(skillFolders(), QStringList{"demo"});
    EXPECT_EQ(treeOf(skill("demo")), before);
    EXPECT_EQ(readBack(skill("demo/old.txt")), "old");
  }
}

TEST_F(SkillInstallerTest, UninstallDeletesTheFolderUnlessItIsBuiltIn) {
  writeFile(skill("plain/SKILL.md"), kSkillMd);
  writeFile(skill("core/SKILL.md"), kBuiltinSkillMd);
  writeFile(skill("bare/notes.txt"), "no SKILL.md here");
  // Front matter that doesn't parse, followed by bytes that aren't valid UTF-8. Such a skill can't
  // be shown to be built in, so it must stay removable.
  writeFile(skill("broken/SKILL.md"), "---\nname: [unclosed\n---\n\xff\xfe not text");
  EXPECT_EQ(uninstall("plain"), std::nullopt);
  EXPECT_EQ(uninstall("core"), QStringLiteral("内置技能不可卸载"));
  EXPECT_EQ(uninstall("bare"), std::nullopt);
  EXPECT_EQ(uninstall("broken"), std::nullopt);
  // Depends on the first uninstall above: a second one reports a missing folder and doesn't count
  // as success.
  EXPECT_EQ(uninstall("plain"), QStringLiteral("技能目录不存在"));
  // Has to be refused for its form, before any lookup; the answer is "invalid name" and not
  // "missing folder".
  EXPECT_EQ(uninstall("../home"), QStringLiteral("无效的技能目录名"));
  EXPECT_EQ(skillFolders(), QStringList{"core"});
  EXPECT_EQ(readBack(skill("core/SKILL.md")), kBuiltinSkillMd);
}

TEST_F(SkillInstallerTest, UninstallRemovesLinksWithoutTouchingTheirTargets) {
  writeFile(elsewhere("precious/keep.txt"), "keep");
  writeFile(skill("linked/SKILL.md"), kSkillMd);
  // One link to a folder and one to a file inside the skill. A delete that followed the first
  // would empty "precious".
  ASSERT_TRUE(QFile::link(elsewhere("precious"), skill("linked/data")));
  ASSERT_TRUE(QFile::link(elsewhere("precious/keep.txt"), skill("linked/keep-link.txt")));
  writeFile(elsewhere("other-skill/SKILL.md"), kSkillMd);
  ASSERT_TRUE(QDir().mkpath(skills()));
  // Here the skill folder itself is the link, so uninstalling it must remove the link and leave
  // the skill it points to.
  ASSERT_TRUE(QFile::link(elsewhere("other-skill"), skill("aliased")));

  EXPECT_EQ(uninstall("linked"), std::nullopt);
  EXPECT_EQ(uninstall("aliased"), std::nullopt);
  EXPECT_TRUE(skillFolders().isEmpty());
  // isSymLink() looks at the link itself. It would also find a link whose target had been deleted,
  // which the list of folders leaves out.
  EXPECT_FALSE(QFileInfo(skill("aliased")).isSymLink());
  EXPECT_EQ(readBack(elsewhere("precious/keep.txt")), "keep");
  EXPECT_EQ(readBack(elsewhere("other-skill/SKILL.md")), kSkillMd);
}

TEST_F(SkillInstallerTest, MarkdownInstallsUnderItsSanitisedName) {
  // The name is taken from the front matter, then the first heading, then the file name, and at
  // last "skill". It is lower-cased, and ':' and '?' each become '_'. A name of "..." leaves
  // nothing, so the third row falls through to "Fallback Name.MD", whose extension goes whatever
  // its case; "....md" leaves nothing either and ends at "skill".
  const struct {
    const char* name;
    QByteArray markdown;
    QString fileName;
    QString folder;
  } cases[] = {
      {"front matter name", "---\nname: \"Review: Contracts?\"\n---\nbody", "x.md", "review_ contracts_"},
      {"first heading", "intro\n# Legal Memo\ntext", "x.md", "legal memo"},
      {"a name of dots falls back to the file", "---\nname: \"...\"\n---\nbody", "Fallback Name.MD", "fallback name"},
      {"nothing usable", "---\nname: \"...\"\n---\nbody", "....md", "skill"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(home()).removeRecursively();
    const auto outcome = runTask(repository_.installSkillFromMarkdown(QString::fromUtf8(c.markdown), c.fileName));
    ASSERT_TRUE(outcome.finished && !outcome.failed()) << outcome.errorText();
    EXPECT_EQ(outcome.value(), std::nullopt);
    EXPECT_EQ(skillFolders(), QStringList{c.folder});
    // The markdown is stored byte for byte; cleaning the name changes the folder only, not the
    // text.
    EXPECT_EQ(readBack(skill(c.folder) + "/SKILL.md"), c.markdown);
    EXPECT_TRUE(QFileInfo::exists(skill(c.folder) + "/_skorrel_meta.json"));
  }
}

TEST_F(SkillInstallerTest, PickedFilesInstallByTheirKind) {
  writeFile(elsewhere("picked/Memo Skill.zip"), ZipWriter().file("SKILL.md", kSkillMd).bytes());
  writeFile(elsewhere("picked/notes.md"), "# Notes Helper\nbody");
  // These bytes are not valid UTF-8, so the file opens but can't be turned into text.
  writeFile(elsewhere("picked/bad.md"), "\xff\xfe\xfd");
  writeFile(elsewhere("picked/doc.txt"), "text");
  EXPECT_EQ(installPicked(elsewhere("picked/Memo Skill.zip")), std::nullopt);
  EXPECT_EQ(installPicked(elsewhere("picked/notes.md")), std::nullopt);
  EXPECT_EQ(installPicked(elsewhere("picked/doc.txt")), QStringLiteral("仅支持 .md 或 .zip 文件"));
  const BorvikSkillsRepository::Failure missing = installPicked(elsewhere("picked/missing.zip"));
  ASSERT_TRUE(missing);
  // Only the prefix is fixed; the rest of the message, which gives the cause, is left open.
  EXPECT_TRUE(missing->startsWith(QStringLiteral("读取 zip 失败："))) << missing->toStdString();
  const BorvikSkillsRepository::Failure bad = installPicked(elsewhere("picked/bad.md"));
  ASSERT_TRUE(bad);
  EXPECT_TRUE(bad->startsWith(QStringLiteral("读取文件失败："))) << bad->toStdString();
  // The zip goes by its file name although its SKILL.md says "Demo Skill", while the markdown goes
  // by its heading and not by "notes". The three refused files add nothing.
  EXPECT_EQ(skillFolders(), (QStringList{"memo skill", "notes helper"}));
}

TEST_F(SkillInstallerTest, AFolderIsCopiedWithoutItsLinks) {
  writeFile(elsewhere("Source Skill/SKILL.md"), kSkillMd);
  writeFile(elsewhere("Source Skill/scripts/run.sh"), "#!/bin/sh\n");
  ASSERT_TRUE(QFile::setPermissions(elsewhere("Source Skill/scripts/run.sh"),
                                    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
  writeFile(elsewhere("Source Skill/.hidden"), "h");
  writeFile(elsewhere("secret.txt"), "secret");
  ASSERT_TRUE(QFile::link(elsewhere("secret.txt"), elsewhere("Source Skill/secret-link")));
  // Points at the temporary folder that holds "Source Skill" itself, so a copy that followed it
  // would go round without end.
  ASSERT_TRUE(QFile::link(elsewhere("."), elsewhere("Source Skill/loop")));

  const auto copied = runTask(repository_.installSkillFromDirectory(elsewhere("Source Skill")));
  ASSERT_TRUE(copied.finished && !copied.failed()) << copied.errorText();
  EXPECT_EQ(copied.value(), std::nullopt);
  // The hidden file is copied and both links are dropped. The metadata file was not in the source;
  // the install adds it.
  EXPECT_EQ(treeOf(skill("source skill")),
            (QStringList{".hidden", "SKILL.md", "_skorrel_meta.json", "scripts/", "scripts/run.sh"}));
  // Checks just the owner's execute bit, the one execute bit the source file was given.
  EXPECT_NE(permissionsOf(skill("source skill/scripts/run.sh")) & 0100, 0u);

  const auto missing = runTask(repository_.installSkillFromDirectory(elsewhere("nowhere")));
  EXPECT_EQ(missing.value(), QStringLiteral("技能目录不存在"));
  writeFile(elsewhere("no-skill/readme.md"), "r");
  const auto noSkill = runTask(repository_.installSkillFromDirectory(elsewhere("no-skill")));
  EXPECT_EQ(noSkill.value(), QStringLiteral("文件夹中未找到 SKILL.md（需位于技能目录根路径）"));
  EXPECT_EQ(skillFolders(), QStringList{"source skill"});
}

TEST_F(SkillInstallerTest, ThePrecheckNamesTheFolderAnInstallWouldUse) {
  // An empty folder is enough to hold the name, so Tools.zip must be announced as "tools_1".
  ASSERT_TRUE(QDir().mkpath(skill("tools")));
  writeFile(elsewhere("Tools.zip"), ZipWriter().file("SKILL.md", kSkillMd).bytes());
  writeFile(elsewhere("Deep.zip"), ZipWriter().file("x/y/SKILL.md", kSkillMd).file("x/z.txt", "z").bytes());
  writeFile(elsewhere("Broken.zip"), "garbage");
  writeFile(elsewhere("Empty.zip"), QByteArray());
  writeFile(elsewhere("notes.md"), kSkillMd);
  // In Deep.zip both entries lie below "x/", so that folder is taken as the top one and named as
  // target, but SKILL.md is still one level too deep at "y/SKILL.md". Archives that can't be read
  // or are empty have no target.
  const struct {
    const char* file;
    bool ok;
    QString message;
    std::optional<QString> target;
  } cases[] = {
      {"Tools.zip", true, "检测通过：已检测到 SKILL.md，预计安装到 tools_1", "tools_1"},
      {"Deep.zip", false, "检测未通过：zip 中未检测到 SKILL.md（需在技能目录根路径）", "x"},
      {"Broken.zip", false, "解压失败：Failed to read archive: Not a zip archive", std::nullopt},
      {"Empty.zip", false, "zip 文件为空", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto outcome = runTask(repository_.precheckZipFromPickerFile(elsewhere(c.file)));
    ASSERT_TRUE(outcome.finished && !outcome.failed()) << outcome.errorText();
    ASSERT_TRUE(outcome.value());
    EXPECT_EQ(outcome.value()->ok, c.ok);
    EXPECT_EQ(outcome.value()->message, c.message);
    EXPECT_EQ(outcome.value()->targetDirName, c.target);
  }
  // A markdown file has nothing to precheck and gives an empty result, neither passed nor failed.
  EXPECT_EQ(runTask(repository_.precheckZipFromPickerFile(elsewhere("notes.md"))).value(), std::nullopt);
  EXPECT_EQ(skillFolders(), QStringList{"tools"});  // nothing created
}

TEST_F(SkillInstallerTest, TheDisplayNameComesFromTheSkillOrFallsBackToTheFileName) {
  writeFile(elsewhere("named.zip"), ZipWriter().file("SKILL.md", kSkillMd).bytes());
  writeFile(elsewhere("unnamed.zip"), ZipWriter().folder("Folder Name/").file("Folder Name/readme.txt", "r").bytes());
  writeFile(elsewhere("plain.zip"), ZipWriter().file("readme.txt", "r").bytes());
  writeFile(elsewhere("broken.zip"), "garbage");
  writeFile(elsewhere("memo.md"), kSkillMd);
  writeFile(elsewhere("folder/SKILL.md"), kSkillMd);
  ASSERT_TRUE(QDir().mkpath(elsewhere("Bare Folder")));
  // The name inside the skill is shown as written, not lower-cased. Otherwise the given file name
  // counts, trimmed and without its extension: " Broken Pack.ZIP " becomes "Broken Pack". A folder
  // without SKILL.md shows its own name from the path and ignores "x". ".zip" stays whole, blanks
  // become "unknown", and "report.txt" keeps its extension because it isn't a kind that installs.
  const struct {
    const char* fileName;
    QString path;
    QString shown;
  } cases[] = {
      {"named.zip", elsewhere("named.zip"), "Demo Skill"},
      {"unnamed.zip", elsewhere("unnamed.zip"), "folder name"},
      {"skill.zip", elsewhere("plain.zip"), "skill"},
      {" Broken Pack.ZIP ", elsewhere("broken.zip"), "Broken Pack"},
      {"memo.md", elsewhere("memo.md"), "Demo Skill"},
      {"folder", elsewhere("folder"), "Demo Skill"},
      {"x", elsewhere("Bare Folder"), "Bare Folder"},
      {"missing.md", elsewhere("missing.md"), "missing"},
      {".zip", elsewhere("missing.zip"), ".zip"},
      {"  ", elsewhere("nothing"), "unknown"},
      {"report.txt", elsewhere("nothing"), "report.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fileName);
    const auto outcome = runTask(repository_.resolveSkillDisplayNameForInstall(c.fileName, c.path));
    ASSERT_TRUE(outcome.finished && !outcome.failed()) << outcome.errorText();
    EXPECT_EQ(outcome.value(), c.shown);
  }
}

TEST_F(SkillInstallerTest, APickedFileIsCheckedForItsKindAndSizeBeforeItIsRead) {
  testing::NamedPipe zipPipe(elsewhere("pipe.zip"));
  testing::NamedPipe markdownPipe(elsewhere("pipe.md"));
  ASSERT_TRUE(zipPipe.made() && markdownPipe.made());
  // One byte over each limit, the smallest size that must be refused.
  writeSparseFile(elsewhere("huge.zip"), kSkillPackageMaxBytes + 1);
  writeSparseFile(elsewhere("huge.md"), kSkillMarkdownMaxBytes + 1);
  const struct {
    const char* file;
    QString failure;  // of the precheck (a zip) and of the install alike
  } cases[] = {
      // A FIFO blocked the reading thread until someone wrote to it.
      {"pipe.zip", "读取 zip 失败：不是普通文件"},
      {"pipe.md", "读取文件失败：不是普通文件"},
      // A file of any size was read whole before any check.
      {"huge.zip", "读取 zip 失败：文件超过 128 MB 的上限"},
      {"huge.md", "读取文件失败：文件超过 4 MB 的上限"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const QString path = elsewhere(c.file);
    const auto precheck = runTask(repository_.precheckZipFromPickerFile(path));
    // For the .md rows this is the whole check of the precheck: it must come to an end, even on a
    // pipe nobody writes to.
    ASSERT_TRUE(precheck.finished);
    if (path.endsWith(".zip")) {
      ASSERT_TRUE(precheck.value());
      EXPECT_FALSE(precheck.value()->ok);
      EXPECT_EQ(precheck.value()->message, c.failure);
    }
    EXPECT_EQ(installPicked(path), c.failure);
    const auto shown = runTask(repository_.resolveSkillDisplayNameForInstall(c.file, path));
    ASSERT_TRUE(shown.finished);
    // "huge.zip" gives "huge": the name lookup must neither block nor fail on a file it can't
    // read.
    EXPECT_EQ(shown.value(), QFileInfo(c.file).completeBaseName()) << "the file name, as for any unreadable file";
  }
  EXPECT_TRUE(skillFolders().isEmpty());
}

TEST_F(SkillInstallerTest, AFolderHoldingTheSkillsFolderIsRefusedBeforeAnythingIsCopied) {
  writeFile(skill("existing/SKILL.md"), kSkillMd);
  // The home and the skills folder each get a SKILL.md, so the refusal can't come from a missing
  // one and must come from where the source lies.
  writeFile(home() + "/SKILL.md", kSkillMd);
  writeFile(skills() + "/SKILL.md", kSkillMd);
  // The link's path doesn't contain the skills folder as text, so the source has to be resolved
  // before the two are compared.
  ASSERT_TRUE(QFile::link(home(), elsewhere("home-link")));
  // Each would be copied into its own copy, again and again.
  for (const QString& source : {home(), skills(), elsewhere("home-link")}) {
    SCOPED_TRACE(source.toStdString());
    const auto copied = runTask(repository_.installSkillFromDirectory(source));
    ASSERT_TRUE(copied.finished && !copied.failed()) << copied.errorText();
    EXPECT_EQ(copied.value(), QStringLiteral("复制技能目录失败：所选文件夹包含技能库目录，无法添加"));
    EXPECT_EQ(skillFolders(), QStringList{"existing"});
  }
}

TEST_F(SkillInstallerTest, AFolderCopyStopsAtItsLimitsAndLeavesOddItemsBehind) {
  const QString source = elsewhere("source");
  writeFile(source + "/SKILL.md", kSkillMd);
  writeFile(source + "/docs/a.md", QByteArray(600 * 1024, 'a'));
  writeFile(source + "/docs/b.md", QByteArray(600 * 1024, 'b'));
  testing::NamedPipe pipe(source + "/pipe");
  ASSERT_TRUE(pipe.made());
  ASSERT_TRUE(QFile::link(source + "/SKILL.md", source + "/link.md"));
  // The source has four items to copy: SKILL.md, docs/ and its two files. That exceeds 3 but not
  // 10. The two documents hold 614400 bytes each, together 1228800: over 1 MiB (1048576) and under
  // 2 MiB. As either alone would fit in 1 MiB, the limit must apply to the sum.
  const struct {
    const char* name;
    SkillFolderCopyLimits limits;
    QString failure;  // "" when the copy succeeds
  } cases[] = {
      {"within both limits", {10, 2 * 1024 * 1024}, ""},
      {"more items than allowed", {3, 2 * 1024 * 1024}, "文件夹超过 3 个项目的上限"},
      {"more bytes than allowed", {10, 1024 * 1024}, "文件夹超过 1 MB 的上限"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The product of the two limits differs for each row, so each copies into a folder of its own.
    const QString target = elsewhere(QStringLiteral("target-%1").arg(c.limits.maxItems * c.limits.maxBytes));
    ASSERT_TRUE(QDir().mkpath(target));
    QString failure;
    // copySkillFolder is called directly here and reports a failure by throwing, where the
    // repository's methods return the text.
    try {
      copySkillFolder(source, target, c.limits);
    } catch (const std::exception& error) {
      failure = QString::fromUtf8(error.what());
    }
    EXPECT_EQ(failure, c.failure);
    if (c.failure.isEmpty()) {
      // The pipe and the link are skipped without an error. There is no metadata file either,
      // since that belongs to the install and not to the copy. After a failure the target's
      // content is not checked.
      EXPECT_EQ(treeOf(target), (QStringList{"SKILL.md", "docs/", "docs/a.md", "docs/b.md"}));
    }
  }
}

// The skills folder and ~/.vellomir above it are the user's alone, also when an older version made them readable
// by everyone; the skills inside keep their own modes.
TEST_F(SkillInstallerTest, TheSkillsFolderAndTheFolderAboveItAreTheOwnersOnly) {
  // Under this mask a new folder would normally get 0755, so a result of 0700 has to be set on
  // purpose and can't come from a strict mask on the machine running the test.
  testing::ScopedUmask mask(022);
  const QString base = home() + "/.vellomir";
  for (const bool older : {false, true}) {
    SCOPED_TRACE(older ? "folders an older version made" : "nothing there yet");
    QDir(home()).removeRecursively();
    if (older) {
      ASSERT_TRUE(QDir().mkpath(skills()));
      // Opens both folders to everyone, so the install has to tighten folders it finds as well as
      // those it creates.
      ASSERT_TRUE(testing::setFileMode(base, 0755));
      ASSERT_TRUE(testing::setFileMode(skills(), 0755));
    }
    const auto outcome = runTask(repository_.installSkillFromMarkdown(QStringLiteral("# Memo\nbody"), "memo.md"));
    ASSERT_TRUE(outcome.finished && !outcome.failed()) << outcome.errorText();
    EXPECT_EQ(testing::fileModeOf(base), 0700u);
    EXPECT_EQ(testing::fileModeOf(skills()), 0700u);
  }
}

}  // namespace dorvane::skill_installer_test
