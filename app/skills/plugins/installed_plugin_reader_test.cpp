/*
 * Checks the plugin listing against real folders written under a test home directory. Most cases
 * go through the repository's loadInstalled, so they cover the whole path from registration to
 * sorted records, including the joined skills and their icons. The icon rules are checked by
 * calling resolveLocalPluginAssetPath directly on a table of references. Each test writes its
 * manifests and files first, since a listing reflects what is on disk when it is loaded.
 */
#include "skills/plugins/installed_plugin_reader.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "skills/plugins/borvik_plugins_repository.h"
#include "skills/plugins/plugin_test_support.h"
#include "skills/store/store_plugin_records.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using testing::runTask;

class InstalledPluginListingTest : public testing::PluginLibraryTest {
 protected:
  // Runs the repository's task to its end and unwraps the result, so the tests can treat the
  // listing as a plain call.
  QList<InstalledPluginInfo> loadInstalled() { return runTask(repository_.loadInstalled()).value(); }
  BorvikPluginsRepository repository_;
};

// The two manifests take different branches: one has just a "name", which serves as display name
// and, with its hyphen swapped, as id; the other gives its own "pluginId" and a padded display
// name, which must come out trimmed. The stray file and the folder without a version must add no
// entry.
TEST_F(InstalledPluginListingTest, ListsNewestFirstWithIdsAndNamesFromTheManifest) {
  const QString older = pluginFolder(QStringLiteral("contract-kit")) + QStringLiteral("/1.0.0");
  writeManifest(older, R"({"name": "contract-kit", "version": "1.0.0", "description": "审查合同"})");
  const QString newer = pluginFolder(QStringLiteral("drafts")) + QStringLiteral("/2.0.0");
  writeManifest(newer, R"({"name": "drafts", "pluginId": "store-drafts",
                           "interface": {"displayName": " 文书起草 "}})");
  writeFile(pluginsFolder() + QStringLiteral("/stray.txt"), "x");
  ASSERT_TRUE(QDir().mkpath(pluginFolder(QStringLiteral("empty"))));
  // The times are set after all writes, because creating files inside a directory changes its
  // modification time and could upset the expected order.
  setModified(older, -86400);
  setModified(newer, 0);

  const QList<InstalledPluginInfo> installed = loadInstalled();
  ASSERT_EQ(installed.size(), 2);
  EXPECT_EQ(installed[0].registration.installedPath, newer);
  EXPECT_EQ(installed[0].pluginId, QStringLiteral("store-drafts"));
  EXPECT_EQ(installed[0].pluginName, QStringLiteral("文书起草"));
  EXPECT_EQ(installed[0].item.name, QStringLiteral("文书起草"));
  EXPECT_EQ(installed[1].pluginId, QStringLiteral("contract_kit"));
  EXPECT_EQ(installed[1].pluginName, QStringLiteral("contract-kit"));
  EXPECT_EQ(installed[1].item.description, QStringLiteral("审查合同"));
  EXPECT_EQ(installed[1].item.version, QStringLiteral("1.0.0"));
  // The registration keeps the folder's name with its hyphen, unlike the id derived from the
  // manifest three lines up.
  EXPECT_EQ(installed[1].registration.pluginId, QStringLiteral("contract-kit"));
  EXPECT_LT(installed[1].modifiedAt, installed[0].modifiedAt);

  // The bare registrations must come in the same order as the full listing and be equal to those
  // embedded in it.
  const QList<PluginRegistration> registrations = runTask(repository_.loadRegistrations()).value();
  ASSERT_EQ(registrations.size(), 2);
  EXPECT_EQ(registrations[0], installed[0].registration);
  EXPECT_EQ(registrations[1], installed[1].registration);
}

TEST_F(InstalledPluginListingTest, IsEmptyWithoutAPluginsFolderOrWithoutHome) {
  EXPECT_TRUE(loadInstalled().isEmpty());
  writeManifest(pluginFolder(QStringLiteral("kit")), R"({"name": "kit"})");
  // Shows that the plugin is found while HOME is set, so the empty results below come from
  // unsetting it and not from a missing folder.
  EXPECT_EQ(loadInstalled().size(), 1);
  // The repository already exists at this point, so the expectations hold only if it looks up HOME
  // at each load and not once at construction.
  qunsetenv("HOME");
  EXPECT_TRUE(loadInstalled().isEmpty());
  EXPECT_TRUE(runTask(repository_.loadRegistrations()).value().isEmpty());
  EXPECT_FALSE(runTask(repository_.loadRegistration(QStringLiteral("kit"))).value());
}

// Two manifest skills and two local ones share the key "review", which leaves three records: the
// joined one, the local one and the remote one.
TEST_F(InstalledPluginListingTest, JoinsTheManifestSkillsWithTheSkillsInTheVersionFolder) {
  const QString version = pluginFolder(QStringLiteral("kit")) + QStringLiteral("/1.0.0");
  writeManifest(version, R"({"name": "kit", "logo": "icons/logo.png", "skills": [
      {"skillKey": "review", "summary": "商店简介", "contentUrl": "https://store/review.md", "version": "3"},
      {"skillKey": "remote-only", "name": "remote only", "icon": "https://cdn/r.png"}]})");
  writeFile(version + QStringLiteral("/icons/logo.png"), "png");
  writeFile(version + QStringLiteral("/skills/review/SKILL.md"),
            "---\nname: contract review\ndescription: 本地简介\n---\n# 审查\n");
  writeFile(version + QStringLiteral("/skills/group/pdf-to_text/SKILL.md"), "# 转换\n\n把 PDF 转成文本。\n");
  // The lower-case file name must not count as a skill, and neither must the SKILL.md reachable
  // only through the linked folder made below.
  writeFile(version + QStringLiteral("/skills/lower/skill.md"), "---\nname: lower\n---\n");
  writeFile(home() + QStringLiteral("/outside/SKILL.md"), "---\nname: outside\n---\n");
  ASSERT_TRUE(QFile::link(home() + QStringLiteral("/outside"), version + QStringLiteral("/skills/linked")));

  const QList<InstalledPluginInfo> installed = loadInstalled();
  ASSERT_EQ(installed.size(), 1);
  const StorePluginItem& item = installed[0].item;
  const QString logo = version + QStringLiteral("/icons/logo.png");
  EXPECT_EQ(item.iconUrl, logo);
  ASSERT_EQ(item.skills.size(), 3);

  // Local skills first, in name order; the manifest's texts win over the local ones.
  const PluginSkillItem& review = item.skills[0];
  EXPECT_EQ(review.key, QStringLiteral("review"));
  EXPECT_EQ(review.summary, QStringLiteral("商店简介"));
  // The local front matter says "contract review", but the manifest record's name wins. It also
  // shows the order: "Contract Review" sorted before "Pdf To Text" prior to the merge, and the
  // skill stays first although it is now called "Review".
  EXPECT_EQ(review.name, QStringLiteral("Review"));
  EXPECT_TRUE(review.markdownBody.contains(QStringLiteral("# 审查")));
  EXPECT_EQ(review.contentUrl, QStringLiteral("https://store/review.md"));
  EXPECT_EQ(review.version, QStringLiteral("3"));
  EXPECT_EQ(review.iconUrl, logo) << "a skill without an icon of its own shows the plugin's";

  const PluginSkillItem& local = item.skills[1];
  EXPECT_EQ(local.key, QStringLiteral("pdf-to_text"));
  EXPECT_EQ(local.name, QStringLiteral("Pdf To Text")) << "no front matter: named by its folder";
  EXPECT_EQ(local.summary, QStringLiteral("把 PDF 转成文本。"));
  EXPECT_TRUE(local.contentUrl.isEmpty());

  const PluginSkillItem& remote = item.skills[2];
  EXPECT_EQ(remote.key, QStringLiteral("remote-only"));
  EXPECT_EQ(remote.name, QStringLiteral("Remote Only"));
  EXPECT_EQ(remote.iconUrl, QStringLiteral("https://cdn/r.png"));
  // With no local folder behind it, a skill known only from the manifest has no markdown to show.
  EXPECT_TRUE(remote.markdownBody.isEmpty());
}

// Here the front matter exists but lacks a name, unlike the case above with no front matter at
// all; the description must still be picked up as the summary.
TEST_F(InstalledPluginListingTest, NamesALocalSkillByItsFolderWhenItsFrontMatterHasNone) {
  const QString version = pluginFolder(QStringLiteral("kit")) + QStringLiteral("/1.0.0");
  writeManifest(version, R"({"name": "kit"})");
  writeFile(version + QStringLiteral("/skills/case-search_tool/SKILL.md"), "---\ndescription: 检索\n---\n正文\n");
  const QList<InstalledPluginInfo> installed = loadInstalled();
  ASSERT_EQ(installed.size(), 1);
  ASSERT_EQ(installed[0].item.skills.size(), 1);
  EXPECT_EQ(installed[0].item.skills[0].name, QStringLiteral("Case Search Tool"));
  EXPECT_EQ(installed[0].item.skills[0].summary, QStringLiteral("检索"));
}

TEST_F(InstalledPluginListingTest, ResolvesIconReferencesOnlyToFilesInsideTheVersionFolder) {
  const QString version = home() + QStringLiteral("/kit/1.0.0");
  writeFile(version + QStringLiteral("/icons/logo.png"), "png");
  // This file exists, so the cases that point to it come out empty because of where it lies and
  // not because it is missing.
  writeFile(home() + QStringLiteral("/kit/outside.png"), "png");
  const QString logo = version + QStringLiteral("/icons/logo.png");
  // An empty `resolved` means the reference is refused. "icons" is inside the folder but is a
  // directory, and the upper-case HTTP address must come back with its case unchanged.
  struct Case {
    QString reference;
    QString resolved;
  } cases[] = {
      {QStringLiteral(" icons/logo.png "), logo},
      {QStringLiteral("./icons/../icons/logo.png"), logo},
      {QStringLiteral("file://") + logo, logo},
      {logo, logo},
      {QStringLiteral("../outside.png"), {}},
      {home() + QStringLiteral("/kit/outside.png"), {}},
      {QStringLiteral("icons/missing.png"), {}},
      {QStringLiteral("icons"), {}},
      {QStringLiteral("https://cdn.example/logo.png"), QStringLiteral("https://cdn.example/logo.png")},
      {QStringLiteral("HTTP://cdn.example/logo.png"), QStringLiteral("HTTP://cdn.example/logo.png")},
      {QStringLiteral("data:image/png;base64,AAAA"), {}},
      {QStringLiteral("ftp://cdn.example/logo.png"), {}},
      {QStringLiteral("   "), {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolveLocalPluginAssetPath(c.reference, version), c.resolved) << c.reference.toStdString();
  }
}

}  // namespace
}  // namespace dorvane
