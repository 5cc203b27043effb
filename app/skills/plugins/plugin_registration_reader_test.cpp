/*
 * Exercises the choice of the version in force and the removal of superseded ones on folders
 * created on disk through the shared fixture. A table drives the choice: each row lists candidate
 * folders with their manifests and times, and the folder expected to win. Separate tests cover
 * linked folders, the engine name, and what the cleanup deletes, keeps or refuses.
 */
#include "skills/plugins/plugin_registration_reader.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "skills/plugins/plugin_test_support.h"

namespace dorvane {
namespace {

// One candidate directory of a plugin folder: "" is the plugin folder itself.
struct Candidate {
  const char* folder;
  const char* manifest;  // nullptr: no manifest
  // Rows that leave this out tie on time, so the version has to decide.
  int modified = 0;      // seconds after a fixed time
  bool nested = true;    // in .zandrel-plugin/ or directly in the folder
};

struct ChoiceCase {
  const char* description;
  std::vector<Candidate> candidates;
  const char* chosen;  // the chosen folder ("" the plugin folder itself); nullptr: no registration
};

// Each row runs as a test of its own, with the library fixture set up anew.
class PluginVersionChoiceTest : public testing::PluginLibraryTest,
                                public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(PluginVersionChoiceTest, ChoosesTheVersionInForce) {
  const ChoiceCase& c = GetParam();
  const QString plugin = pluginFolder(QStringLiteral("kit"));
  ASSERT_TRUE(QDir().mkpath(plugin));
  for (const Candidate& candidate : c.candidates) {
    const QString directory = QString::fromUtf8(candidate.folder).isEmpty()
                                  ? plugin
                                  : plugin + QLatin1Char('/') + QString::fromUtf8(candidate.folder);
    // Made even when the row has no manifest, so that a bare folder is there to be passed over.
    ASSERT_TRUE(QDir().mkpath(directory));
    if (candidate.manifest) writeManifest(directory, candidate.manifest, candidate.nested);
  }
  // Times last: writing a manifest touches its folder.
  for (const Candidate& candidate : c.candidates) {
    // The plugin folder's own time is not set. No row depends on it, as none has the plugin folder
    // tie with a subfolder on version.
    if (*candidate.folder) setModified(plugin + QLatin1Char('/') + QString::fromUtf8(candidate.folder), candidate.modified);
  }
  const std::optional<PluginRegistration> registration = readPluginRegistration(plugin);
  if (!c.chosen) {
    // The message reads through the optional, which works because gtest evaluates it only when the
    // expectation fails, that is, when a registration exists.
    EXPECT_FALSE(registration) << c.description << ": chose " << registration->installedPath.toStdString();
    return;
  }
  // An ASSERT rather than an EXPECT, because the lines below read through the optional.
  ASSERT_TRUE(registration) << c.description;
  const QString expected = *c.chosen ? plugin + QLatin1Char('/') + QString::fromUtf8(c.chosen) : plugin;
  EXPECT_EQ(registration->installedPath.toStdString(), expected.toStdString()) << c.description;
  EXPECT_EQ(registration->pluginId, QStringLiteral("kit"));
  EXPECT_FALSE(registration->manifest.isEmpty());
}

// Has no version, which a subfolder does not need because its name supplies it.
const char* kNamed = R"({"name": "kit"})";

// Several rows give the losing folder the later time to show that time counts only between equal
// versions: 1.9.0 is 100 seconds newer than 1.10.0 and still loses, since 10 is above 9. The two
// rows with "v1.2" and "1.2.0" swap the times 50 and 10, so a fixed listing order could not
// satisfy both.
INSTANTIATE_TEST_SUITE_P(
    Table, PluginVersionChoiceTest,
    ::testing::Values(
        ChoiceCase{"a version folder above the root manifest's version",
                   {{"", R"({"name": "kit", "version": "1.0.0"})"}, {"1.2.0", kNamed}},
                   "1.2.0"},
        ChoiceCase{"numeric, not textual order", {{"1.10.0", kNamed}, {"1.9.0", kNamed, 100}}, "1.10.0"},
        ChoiceCase{"only the plugin folder, manifest without a version", {{"", kNamed}}, ""},
        ChoiceCase{"the plugin folder's own plugin.json", {{"", kNamed, 0, false}}, ""},
        ChoiceCase{"equal versions: the more recently modified",
                   {{"v1.2", kNamed, 50}, {"1.2.0", kNamed, 10}},
                   "v1.2"},
        ChoiceCase{"equal versions, the other way round", {{"v1.2", kNamed, 10}, {"1.2.0", kNamed, 50}}, "1.2.0"},
        ChoiceCase{"build metadata is ignored", {{"1.0.0+build.7", kNamed, 50}, {"1.0.0", kNamed, 10}}, "1.0.0+build.7"},
        ChoiceCase{"a pre-release is lower", {{"1.0.0-rc.1", kNamed, 50}, {"1.0.0", kNamed}}, "1.0.0"},
        ChoiceCase{"text that is no version sorts by runs", {{"latest", kNamed}, {"2.0.0", kNamed, 50}}, "latest"},
        ChoiceCase{"unusable manifests are no candidates",
                   {{"3.0.0", "{}"}, {"4.0.0", "[1]"}, {"5.0.0", "not json"}, {"6.0.0", nullptr}, {"1.0.0", kNamed}},
                   "1.0.0"},
        ChoiceCase{"nothing usable at all", {{"3.0.0", "{}"}, {"4.0.0", "[]"}, {"5.0.0", nullptr}}, nullptr},
        ChoiceCase{"the manifest folder is never a version", {{"1.0.0", kNamed}, {".zandrel-plugin", nullptr}},
                   "1.0.0"},
        ChoiceCase{"a component beyond 64 bits does not break the order",
                   {{"1.99999999999999999999999", kNamed}, {"1.9", kNamed, 50}},
                   "1.99999999999999999999999"}));

using PluginRegistrationReaderTest = testing::PluginLibraryTest;

// The link leads to a folder with a usable manifest and the higher version, so 9.0.0 would win if
// links were followed.
TEST_F(PluginRegistrationReaderTest, LinkedVersionFoldersAreNotCandidates) {
  const QString outside = home() + QStringLiteral("/elsewhere/9.0.0");
  writeManifest(outside, kNamed);
  const QString plugin = pluginFolder(QStringLiteral("kit"));
  writeManifest(plugin + QStringLiteral("/1.0.0"), kNamed);
  ASSERT_TRUE(QFile::link(outside, plugin + QStringLiteral("/9.0.0")));
  EXPECT_EQ(readPluginRegistration(plugin)->installedPath, plugin + QStringLiteral("/1.0.0"));
  // A folder that does not exist gives no registration instead of a listing error.
  EXPECT_FALSE(readPluginRegistration(pluginFolder(QStringLiteral("missing"))));
}

TEST(PluginRegistrationTest, TheEngineNameIsTheManifestNameElseTheFolder) {
  // The path ends in a slash, and the fallback must still give its last component.
  PluginRegistration registration{QStringLiteral("contract_kit"), {}, QStringLiteral("/p/contract_kit/1.0.0/")};
  EXPECT_EQ(registration.name(), QStringLiteral("1.0.0"));
  registration.manifest = {{QStringLiteral("name"), QStringLiteral("  contract-kit ")}};
  EXPECT_EQ(registration.name(), QStringLiteral("contract-kit"));
  // A number is accepted as a name and appears in its JSON text form.
  registration.manifest = {{QStringLiteral("name"), 7}};
  EXPECT_EQ(registration.name(), QStringLiteral("7"));
  // Blank text trims to nothing and therefore counts as no name.
  registration.manifest = {{QStringLiteral("name"), QStringLiteral("   ")}};
  EXPECT_EQ(registration.name(), QStringLiteral("1.0.0"));
}

// Builds one plugin folder with each kind of entry the cleanup tells apart: its own manifest, two
// version folders, a folder without a manifest, a plain file and a link to a folder outside. Each
// test starts from this state.
class PluginVersionCleanupTest : public testing::PluginLibraryTest {
 protected:
  void SetUp() override {
    PluginLibraryTest::SetUp();
    plugin_ = pluginFolder(QStringLiteral("x"));
    writeManifest(plugin_, R"({"name": "x"})");
    writeManifest(plugin_ + QStringLiteral("/1.0.0"), kNamed);
    writeManifest(plugin_ + QStringLiteral("/2.0.0"), kNamed);
    ASSERT_TRUE(QDir().mkpath(plugin_ + QStringLiteral("/assets")));
    writeFile(plugin_ + QStringLiteral("/stray.txt"), "stray");
    // This file lies behind the link, so its survival shows that only the link was deleted.
    writeFile(home() + QStringLiteral("/outside/keep.txt"), "keep");
    ASSERT_TRUE(QFile::link(home() + QStringLiteral("/outside"), plugin_ + QStringLiteral("/linked")));
  }
  QStringList entries() const {
    // Hidden is needed for .zandrel-plugin to be listed, and sorting by name gives a fixed order
    // to compare.
    return QDir(plugin_).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                   QDir::Name);
  }
  QString plugin_;
};

TEST_F(PluginVersionCleanupTest, KeepingAVersionFolderDeletesEverythingElseButNeverFollowsALink) {
  // The kept path ends in a slash and must still match the entry 2.0.0 once both are normalised.
  EXPECT_FALSE(removeSupersededPluginVersions(plugin_, plugin_ + QStringLiteral("/2.0.0/")));
  EXPECT_EQ(entries(), QStringList{QStringLiteral("2.0.0")});
  EXPECT_EQ(readFile(home() + QStringLiteral("/outside/keep.txt")), "keep");
}

TEST_F(PluginVersionCleanupTest, KeepingThePluginFolderDeletesOnlyOtherVersions) {
  EXPECT_FALSE(removeSupersededPluginVersions(plugin_, plugin_));
  // Both version folders go. "assets" stays for want of a manifest, "linked" and "stray.txt"
  // because they are not real directories.
  EXPECT_EQ(entries(), (QStringList{QStringLiteral(".zandrel-plugin"), QStringLiteral("assets"),
                                    QStringLiteral("linked"), QStringLiteral("stray.txt")}));
}

TEST_F(PluginVersionCleanupTest, RefusesAKeptDirectoryOutsideThePluginFolder) {
  const QStringList before = entries();
  // The three refused forms are an unrelated folder, a folder two levels down, and a path that
  // starts inside but climbs out through "..".
  for (const QString& kept : {home() + QStringLiteral("/outside"), plugin_ + QStringLiteral("/2.0.0/bin"),
                              plugin_ + QStringLiteral("/../y")}) {
    EXPECT_EQ(removeSupersededPluginVersions(plugin_, kept), QStringLiteral("无效的插件版本目录")) << kept.toStdString();
  }
  // An unchanged listing shows that the refusals came before any deletion.
  EXPECT_EQ(entries(), before);
  // The kept path is a proper direct child here, so the path check passes and the missing plugin
  // folder is what gets reported.
  EXPECT_EQ(removeSupersededPluginVersions(pluginFolder(QStringLiteral("gone")),
                                           pluginFolder(QStringLiteral("gone/1.0.0"))),
            QStringLiteral("插件目录不存在"));
}

}  // namespace
}  // namespace dorvane
