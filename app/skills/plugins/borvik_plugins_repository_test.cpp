/*
 * Runs the repository on real files below the home folder of the fixture: packages are built in
 * memory, written to disk as zip files and installed, and then folders, manifests, modes and
 * answers are read back. A table of broken packages checks the error texts and that nothing stays
 * behind. The uninstall tests start real child processes, while the wait after ending them runs on
 * a virtual clock, so it passes when a test advances it. Operations answering an optional error
 * text succeed when it is empty, hence the EXPECT_FALSE on their values.
 */
#include "skills/plugins/borvik_plugins_repository.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "skills/plugins/installed_plugin_info.h"
#include "skills/plugins/plugin_test_support.h"
#include "skills/store/store_plugin_records.h"
#include "testing/file_modes.h"
#include "testing/task_runner.h"
#include "testing/virtual_clock.h"
#include "testing/zip_writer.h"

namespace dorvane {
namespace {

using testing::RunningTask;
using testing::runTask;
using testing::ZipWriter;

// The key doubles as the name. installStorePlugin() takes key and version from the item, so the
// other fields do not affect these tests.
StorePluginItem storeItem(const QString& key, const QString& version) {
  StorePluginItem item;
  item.key = key;
  item.name = key;
  item.version = version;
  return item;
}

class PluginPackageInstallTest : public testing::PluginLibraryTest {
 protected:
  testing::TaskOutcome<PluginInstallation> install(const QString& key, const QString& version,
                                                   const QByteArray& package) {
    // The package is read from its file, as a download leaves it.
    const QString path = packages_.filePath(QStringLiteral("package-%1.zip").arg(++packageCount_));
    writeFile(path, package);
    return runTask(repository_.installStorePlugin(storeItem(key, version), path));
  }
  // Lists what is below the folder by relative path, in name order. Folders end in "/" and links
  // in "@"; links are not entered, so nothing outside the folder gets into the list. A file b.txt
  // in folder a gives "a/" and "a/b.txt".
  QStringList tree(const QString& folder) const {
    QStringList paths;
    QDir dir(folder);
    for (const QFileInfo& info : dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                   QDir::NoDotAndDotDot, QDir::Name)) {
      // The link test comes first, because isDir() follows a link and would report one to a folder
      // as a folder.
      paths << info.fileName() + (info.isSymLink() ? "@" : info.isDir() ? "/" : "");
      if (info.isDir() && !info.isSymLink()) {
        for (const QString& inner : tree(info.filePath())) paths << info.fileName() + QLatin1Char('/') + inner;
      }
    }
    return paths;
  }

  // Declared before the repository, which keeps a pointer to it: members are destroyed in reverse
  // order, so the clock goes last.
  testing::VirtualClock clock_;
  BorvikPluginsRepository repository_{clock_};
  QTemporaryDir packages_;
  // Gives each package a file of its own, package-1.zip, then package-2.zip, so a second install
  // in a test does not overwrite the first one's file.
  int packageCount_ = 0;
};

// Key and version are cleaned in two degrees. " My Plugin " becomes the folder "my plugin" but
// stays "My Plugin" in the manifest; " 2.0. " becomes the folder "2.0", while the manifest keeps
// "2.0." with its dot.
TEST_F(PluginPackageInstallTest, UnpacksIntoANewVersionFolderAndCompletesTheManifestInPlace) {
  ZipWriter zip;
  zip.file(".zandrel-plugin/plugin.json",
           R"({"name": "My Plugin", "version": "0.1", "interface": {"displayName": "合同"}, "pluginId": "old"})");
  zip.file("bin/server", "#!/bin/sh\n", 0755);
  zip.file("README.md", "说明");
  const auto installed = install(QStringLiteral(" My Plugin "), QStringLiteral(" 2.0. "), zip.bytes());
  ASSERT_FALSE(installed.failed()) << installed.errorText();
  const QString folder = pluginFolder(QStringLiteral("my plugin"));
  EXPECT_EQ(installed.value(), (PluginInstallation{QStringLiteral("my plugin"), folder + QStringLiteral("/2.0")}));
  // Compared as bytes to pin the layout: "version" and the old "pluginId" are overwritten where
  // they stand, the other members keep their order, and the Chinese text is not escaped.
  EXPECT_EQ(readFile(folder + QStringLiteral("/2.0/.zandrel-plugin/plugin.json")),
            "{\n"
            "  \"name\": \"My Plugin\",\n"
            "  \"version\": \"2.0.\",\n"
            "  \"interface\": {\n"
            "    \"displayName\": \"合同\"\n"
            "  },\n"
            "  \"pluginId\": \"My Plugin\"\n"
            "}");
  EXPECT_EQ(QFileInfo(folder + QStringLiteral("/2.0/bin/server")).permissions() & QFileDevice::ExeOwner,
            QFileDevice::ExeOwner);
  // The execute bit comes from the package's own modes; an entry added without one must not gain
  // it.
  EXPECT_EQ(QFileInfo(folder + QStringLiteral("/2.0/README.md")).permissions() & QFileDevice::ExeOwner, 0);

  // Read back by the folder name, since loadRegistration() takes that and not the store key.
  const std::optional<PluginRegistration> registration =
      runTask(repository_.loadRegistration(QStringLiteral("my plugin"))).value();
  ASSERT_TRUE(registration);
  EXPECT_EQ(registration->name(), QStringLiteral("My Plugin"));
  EXPECT_EQ(registration->installedPath, folder + QStringLiteral("/2.0"));
}

// The version is blank after trimming, so the folder is 0.0.0. The manifest has neither member, so
// both are added at its end, "pluginId" first, and it stays at the package root where it was
// found.
TEST_F(PluginPackageInstallTest, WithoutAVersionInstallsAs000AndAppendsTheMembers) {
  ZipWriter zip;
  zip.file("plugin.json", R"({"name": "kit"})");
  const auto installed = install(QStringLiteral("kit"), QStringLiteral("  "), zip.bytes());
  ASSERT_FALSE(installed.failed()) << installed.errorText();
  EXPECT_EQ(readFile(pluginFolder(QStringLiteral("kit")) + QStringLiteral("/0.0.0/plugin.json")),
            "{\n  \"name\": \"kit\",\n  \"pluginId\": \"kit\",\n  \"version\": \"0.0.0\"\n}");
}

// Entry names that climb out ("../x", "a/../../y", "..") are left out, a rooted "/etc/x" lands
// below the version folder as etc/x, and the backslash in "a\b.txt" separates folders. The two
// links arrive as plain folders, so nothing in the result points outside.
TEST_F(PluginPackageInstallTest, PlacesEntriesByTheirCleanedNamesAndNeverOutsideTheFolder) {
  ZipWriter zip;
  zip.file("plugin.json", R"({"name": "kit"})");
  zip.file("../x", "escape");
  zip.file("a/../../y", "escape");
  zip.file("..", "escape");
  zip.file("/etc/x", "rooted");
  zip.file("a\\b.txt", "backslash");
  zip.folder("empty/");
  zip.link("link", "/etc");
  zip.link("docs/guide", "../../outside");
  const auto installed = install(QStringLiteral("kit"), QStringLiteral("1.0.0"), zip.bytes());
  ASSERT_FALSE(installed.failed()) << installed.errorText();
  const QString version = pluginFolder(QStringLiteral("kit")) + QStringLiteral("/1.0.0");
  EXPECT_EQ(tree(version), (QStringList{"a/", "a/b.txt", "docs/", "docs/guide/", "empty/", "etc/", "etc/x", "link/",
                                        "plugin.json"}));
  EXPECT_EQ(readFile(version + QStringLiteral("/etc/x")), "rooted");
  // An escaped "../x" would land beside 1.0.0 in the plugin folder, so the parents are listed as
  // well as the version folder.
  EXPECT_EQ(QDir(pluginsFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"kit"});
  EXPECT_EQ(QDir(pluginFolder(QStringLiteral("kit"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList{"1.0.0"});
}

// The package is a function, so its bytes are built inside the test that uses them and not while
// the table is set up.
struct FailureCase {
  const char* description;
  std::function<QByteArray()> package;
  const char* key;
  const char* error;  // nullptr: the zip reader's own reason
};

// Lowercasing is enough for the table, where the key is "kit" throughout; the repository's own
// cleaning does more, such as trimming.
QString sanitizeKey(const char* key) { return QString::fromUtf8(key).toLower(); }

class PluginPackageFailureTest : public PluginPackageInstallTest,
                                 public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PluginPackageFailureTest, FailsWithItsTextAndLeavesNothingBehind) {
  const FailureCase& c = GetParam();
  const auto installed = install(QString::fromUtf8(c.key), QStringLiteral("1.0.0"), c.package());
  ASSERT_TRUE(installed.failed()) << c.description;
  if (c.error) {
    EXPECT_EQ(installed.errorText(), c.error) << c.description;
  }
  // The plugin folder has to go along with the version folder, as this was its first version.
  EXPECT_FALSE(QFileInfo::exists(pluginFolder(sanitizeKey(c.key)))) << c.description;
  EXPECT_TRUE(QDir(pluginsFolder()).isEmpty()) << c.description;
}

// The tool gives the package content besides its manifest, so a refusal over the manifest has a
// file that must not be left behind.
QByteArray packageWith(const char* manifestPath, const QByteArray& manifest) {
  ZipWriter zip;
  zip.file("bin/tool", "#!/bin/sh\n", 0755);
  zip.file(manifestPath, manifest);
  return zip.bytes();
}

// What the rows pin down: the manifest must sit at the package root and not below a top folder,
// the name is compared with case, a name of blanks counts as missing, and an empty object is
// reported as a bad format and not as a missing name.
INSTANTIATE_TEST_SUITE_P(
    Table, PluginPackageFailureTest,
    ::testing::Values(
        FailureCase{"manifest inside a top-level folder",
                    [] { return packageWith("kit/.zandrel-plugin/plugin.json", R"({"name": "kit"})"); }, "kit",
                    "插件包缺少 .zandrel-plugin/plugin.json"},
        FailureCase{"name differs in case",
                    [] { return packageWith("plugin.json", R"({"name": "Kit"})"); }, "kit",
                    "插件清单 name 与 pluginKey 不一致"},
        FailureCase{"no name", [] { return packageWith("plugin.json", R"({"name": "  ", "version": "1"})"); }, "kit",
                    "插件清单缺少 name"},
        FailureCase{"empty object", [] { return packageWith("plugin.json", "{}"); }, "kit", "插件清单格式无效"},
        FailureCase{"an array", [] { return packageWith(".zandrel-plugin/plugin.json", "[]"); }, "kit",
                    "插件清单格式无效"},
        FailureCase{"not JSON", [] { return packageWith("plugin.json", "{name"); }, "kit", "插件清单格式无效"},
        FailureCase{"not a zip", [] { return QByteArray("PK but not really a zip archive"); }, "kit", nullptr},
        FailureCase{"an empty package", [] { return QByteArray(); }, "kit", nullptr}));

// Two refusals with 1.0.0 in place: an update whose manifest names another plugin, and a second
// install of the same version.
TEST_F(PluginPackageInstallTest, AFailedUpdateKeepsTheInstalledVersion) {
  writeManifest(pluginFolder(QStringLiteral("kit")) + QStringLiteral("/1.0.0"), R"({"name": "kit"})");
  ZipWriter broken;
  broken.file("plugin.json", R"({"name": "other"})");
  const auto failed = install(QStringLiteral("kit"), QStringLiteral("2.0.0"), broken.bytes());
  EXPECT_EQ(failed.errorText(), "插件清单 name 与 pluginKey 不一致");
  // The refused 2.0.0 is gone, but the plugin folder stays because it still holds 1.0.0.
  EXPECT_EQ(tree(pluginFolder(QStringLiteral("kit"))),
            (QStringList{"1.0.0/", "1.0.0/.zandrel-plugin/", "1.0.0/.zandrel-plugin/plugin.json"}));

  ZipWriter good;
  good.file("plugin.json", R"({"name": "kit"})");
  const auto again = install(QStringLiteral("kit"), QStringLiteral("1.0.0"), good.bytes());
  EXPECT_EQ(again.errorText(), "该版本插件已安装");
  // The same three entries as before. The refused package has its manifest at the root, so a write
  // into 1.0.0 would show up as a fourth.
  EXPECT_EQ(tree(pluginFolder(QStringLiteral("kit"))).size(), 3);
}

TEST_F(PluginPackageInstallTest, RefusesBeforeTouchingAnythingWithoutHomeOrAVersionFolderName) {
  ZipWriter zip;
  zip.file("plugin.json", R"({"name": "kit"})");
  EXPECT_EQ(install(QStringLiteral("kit"), QStringLiteral(".."), zip.bytes()).errorText(), "插件版本号无效");
  // HOME is taken away after the first refusal, so each of the two has a single cause: the version
  // first, then the missing home.
  qunsetenv("HOME");
  EXPECT_EQ(install(QStringLiteral("kit"), QStringLiteral("1.0.0"), zip.bytes()).errorText(), "无法解析用户主目录");
}

// None of these texts is "." or ".." as written; they turn into dots through the cleaning, so the
// check has to look at the cleaned name.
TEST_F(PluginPackageInstallTest, AKeyOrVersionThatCleansToDotsIsRefusedAndLeavesNothing) {
  const struct {
    const char* key;
    const char* version;
    const char* failure;
  } cases[] = {
      // These named the plugins folder itself and ~/.vellomir: the version folder landed there and came back as a
      // plugin of its own at the next listing.
      {". .", "1.0.0", "插件标识无效：. ."},
      {".. .", "1.0.0", "插件标识无效：.. ."},
      {"kit", ". .", "插件版本号无效"},
      {"kit", ".. .", "插件版本号无效"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.version);
    ZipWriter zip;
    // The manifest is named after the key, so a mismatch of names cannot be what makes the install
    // fail.
    zip.file("plugin.json", QByteArray(R"({"name": ")") + c.key + R"("})");
    const auto installed = install(QString::fromUtf8(c.key), QString::fromUtf8(c.version), zip.bytes());
    ASSERT_TRUE(installed.failed());
    EXPECT_EQ(installed.errorText(), c.failure);
    // The two parent folders may exist by now; anything else below the home folder would be a
    // leftover.
    for (const QString& left : tree(home())) {
      EXPECT_TRUE(left == ".vellomir/" || left == ".vellomir/plugins/") << left.toStdString();
    }
    EXPECT_TRUE(runTask(repository_.loadInstalled()).value().isEmpty());
  }
}

// A blank key falls back to the folder "plugin". The manifest's name "anything" is accepted here,
// although with a real key it would have to match.
TEST_F(PluginPackageInstallTest, AnEmptyKeyInstallsInThePluginFolder) {
  ZipWriter zip;
  zip.file("plugin.json", R"({"name": "anything"})");
  const auto installed = install(QStringLiteral(" "), QStringLiteral("1.0.0"), zip.bytes());
  ASSERT_FALSE(installed.failed()) << installed.errorText();
  EXPECT_EQ(installed.value().pluginId, QStringLiteral("plugin"));
}

TEST_F(PluginPackageInstallTest, RollbackRemovesTheVersionAndAnEmptyPluginFolderOnly) {
  ZipWriter zip;
  zip.file("plugin.json", R"({"name": "kit"})");
  const PluginInstallation first = install(QStringLiteral("kit"), QStringLiteral("1.0.0"), zip.bytes()).value();
  const PluginInstallation second = install(QStringLiteral("kit"), QStringLiteral("2.0.0"), zip.bytes()).value();

  // Three paths that must not be deleted: the plugin folder in place of a version, a version under
  // an id that climbs out, and a version that belongs to another plugin than the id says.
  EXPECT_EQ(runTask(repository_.rollbackInstallation({QStringLiteral("kit"), pluginFolder(QStringLiteral("kit"))}))
                .value(),
            QStringLiteral("无效的插件版本目录"));
  EXPECT_EQ(runTask(repository_.rollbackInstallation({QStringLiteral("../kit"), second.directoryPath})).value(),
            QStringLiteral("无效的插件版本目录"));
  EXPECT_EQ(runTask(repository_.rollbackInstallation({QStringLiteral("other"), second.directoryPath})).value(),
            QStringLiteral("无效的插件版本目录"));
  EXPECT_TRUE(QFileInfo::exists(second.directoryPath));

  EXPECT_FALSE(runTask(repository_.rollbackInstallation(second)).value());
  EXPECT_FALSE(QFileInfo::exists(second.directoryPath));
  // Rolling back one of two versions leaves the other and the plugin folder; the last version
  // takes the folder with it.
  EXPECT_TRUE(QFileInfo::exists(first.directoryPath));
  EXPECT_FALSE(runTask(repository_.rollbackInstallation(first)).value());
  EXPECT_FALSE(QFileInfo::exists(pluginFolder(QStringLiteral("kit"))));
  // Repeating a rollback succeeds, so a caller may run it without checking first whether the
  // version is still there.
  EXPECT_FALSE(runTask(repository_.rollbackInstallation(first)).value()) << "nothing left to roll back";
}

class PluginUninstallTest : public PluginPackageInstallTest {
 protected:
  // A copy of `sleep` inside the folder, started from there: its first argument names the folder.
  std::unique_ptr<QProcess> startProgramIn(const QString& folder) {
    const QString program = folder + QStringLiteral("/bin/sleep");
    EXPECT_TRUE(QDir().mkpath(folder + QStringLiteral("/bin")));
    EXPECT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), program));
    auto process = std::make_unique<QProcess>();
    process->start(program, {QStringLiteral("30")});
    EXPECT_TRUE(process->waitForStarted());
    return process;
  }
};

// Walks through one uninstall: the program in the plugin folder is ended, the task waits on the
// clock, and then the folder goes. A neighbour process and a linked folder outside show where the
// effect has to stop.
TEST_F(PluginUninstallTest, EndsTheProgramsRunningFromThePluginFolderThenDeletesIt) {
  const QString folder = pluginFolder(QStringLiteral("kit"));
  writeManifest(folder + QStringLiteral("/1.0.0"), R"({"name": "kit"})");
  std::unique_ptr<QProcess> plugin = startProgramIn(folder + QStringLiteral("/1.0.0"));
  // "kitchen" begins with "kit", so comparing paths as bare text beginnings would end this process
  // too.
  std::unique_ptr<QProcess> neighbour = startProgramIn(pluginFolder(QStringLiteral("kitchen")));
  writeFile(home() + QStringLiteral("/outside/keep.txt"), "keep");
  // Deleting must remove the link itself. Following it would take keep.txt with it, which is read
  // again at the end.
  ASSERT_TRUE(QFile::link(home() + QStringLiteral("/outside"), folder + QStringLiteral("/linked")));

  RunningTask<BorvikPluginsRepository::Failure> uninstall(repository_.uninstallInstalledPlugin(QStringLiteral("kit")));
  // An active timer shows that the processes were asked to end and the wait has begun. Advancing
  // the clock earlier would be lost on a timer that does not exist yet.
  ASSERT_TRUE(testing::waitUntil([&] { return clock_.activeTimerCount() == 1; }));
  // The event loop may have seen it end already.
  EXPECT_TRUE(plugin->state() == QProcess::NotRunning || plugin->waitForFinished(5000));
  // QProcess reports a program ended by a signal as a crash; a sleep that ran out by itself would
  // be a normal exit.
  EXPECT_EQ(plugin->exitStatus(), QProcess::CrashExit);
  EXPECT_FALSE(uninstall.finished()) << "waits for the processes to let go";
  // 399 ms must not be enough and one more must be, which pins the wait at 400 ms.
  clock_.advance(std::chrono::milliseconds(399));
  EXPECT_FALSE(uninstall.finished());
  clock_.advance(std::chrono::milliseconds(1));
  EXPECT_FALSE(uninstall.wait().value());
  EXPECT_FALSE(QFileInfo::exists(folder));
  EXPECT_EQ(readFile(home() + QStringLiteral("/outside/keep.txt")), "keep");

  EXPECT_EQ(neighbour->state(), QProcess::Running) << "a plugin folder whose name only begins the same";
  neighbour->kill();
  neighbour->waitForFinished();
}

// The first four ids are refused by their name; "ghost" is a valid name without a folder. Each
// gets its text before the release step.
TEST_F(PluginUninstallTest, RefusesBadIdsAndMissingFoldersWithoutEndingAnything) {
  const QString folder = pluginFolder(QStringLiteral("kit"));
  std::unique_ptr<QProcess> plugin = startProgramIn(folder);
  for (const QString& id : {QStringLiteral("a/b"), QStringLiteral(".."), QStringLiteral(" "),
                            QStringLiteral("kit\\x")}) {
    EXPECT_EQ(runTask(repository_.uninstallInstalledPlugin(id)).value(), QStringLiteral("无效的插件目录名"));
  }
  EXPECT_EQ(runTask(repository_.uninstallInstalledPlugin(QStringLiteral("ghost"))).value(),
            QStringLiteral("插件目录不存在"));
  // No timer was started, so the uninstall never came as far as ending processes; the running
  // program confirms it.
  EXPECT_EQ(clock_.activeTimerCount(), 0);
  EXPECT_EQ(plugin->state(), QProcess::Running);
  plugin->kill();
  plugin->waitForFinished();
}

// The plugins folder and ~/.vellomir above it are the user's alone: made so by an install, and narrowed when
// listed where an older version made them readable by everyone. What a package brings keeps its own modes.
TEST_F(PluginPackageInstallTest, ThePluginsFolderAndTheFolderAboveItAreTheOwnersOnly) {
  // Under this umask a plainly made folder gets 0755, so 0700 can only come from the code
  // narrowing it.
  testing::ScopedUmask mask(022);
  const QString base = home() + QStringLiteral("/.vellomir");
  ZipWriter zip;
  zip.file(".zandrel-plugin/plugin.json", R"({"name": "kit"})");
  const auto installed = install(QStringLiteral("kit"), QStringLiteral("1.0.0"), zip.bytes());
  ASSERT_FALSE(installed.failed()) << installed.errorText();
  EXPECT_EQ(testing::fileModeOf(base), 0700u);
  EXPECT_EQ(testing::fileModeOf(pluginsFolder()), 0700u);
  // The narrowing stops at the plugins folder: a plugin's own folder keeps the ordinary mode,
  // being out of others' reach through its parents.
  EXPECT_EQ(testing::fileModeOf(pluginFolder(QStringLiteral("kit"))), 0755u);

  // Opens both folders again to stand for an older library; the listing has to find the plugin and
  // put both back to 0700.
  ASSERT_TRUE(testing::setFileMode(base, 0755));
  ASSERT_TRUE(testing::setFileMode(pluginsFolder(), 0755));
  ASSERT_EQ(runTask(repository_.loadInstalled()).value().size(), 1);
  EXPECT_EQ(testing::fileModeOf(base), 0700u);
  EXPECT_EQ(testing::fileModeOf(pluginsFolder()), 0700u);
}

}  // namespace
}  // namespace dorvane
