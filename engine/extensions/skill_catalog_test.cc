/*
 * Checks how the catalogue merges registered and plugin skills, and what the tool registry's
 * snapshot makes of the result. The fixture shares one SkillLoader between the catalogue and the
 * plugin loader, so both sources parse and gate alike. Each test registers folders, sets plugin
 * folders where it needs them, and compares names and keys in order.
 */
#include "extensions/skill_catalog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "tools/tool_registry.h"

namespace borvik {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// Joins name and key so one matcher checks both; a skill without a key shows as "own|".
std::vector<std::string> NamesAndKeys(const std::vector<SkillMetadata>& skills) {
  std::vector<std::string> keys;
  for (const SkillMetadata& skill : skills) keys.push_back(skill.name + "|" + skill.skillKey);
  return keys;
}

// Three skills are written but none is registered; each test picks its own. Paths are built on the
// canonical base because the catalogue compares them as text, and a link in the temporary path
// could give one document two spellings.
class SkillCatalogTest : public ::testing::Test {
 protected:
  SkillCatalogTest()
      : base_(fs::canonical(dir_.path())),
        loader_(std::make_shared<SkillLoader>()),
        plugins_(std::make_shared<PluginSkillLoader>(nullptr, loader_)) {
    dir_.WriteFile("kit/skills/draft/SKILL.md", "---\nname: draft\n---\n");
    dir_.WriteFile("kit/skills/review/SKILL.md", "---\nname: review\n---\n");
    dir_.WriteFile("own/SKILL.md", "---\nname: own\n---\n");
  }

  std::string Path(const std::string& rel) const { return (base_ / rel).string(); }

  testing::TempDir dir_;
  fs::path base_;
  std::shared_ptr<SkillLoader> loader_;
  std::shared_ptr<PluginSkillLoader> plugins_;
};

TEST_F(SkillCatalogTest, RegisteredSkillsComeFirstAndEachDocumentOnce) {
  ASSERT_TRUE(loader_->AddSkillDirectory(Path("own")));
  ASSERT_TRUE(loader_->AddSkillDirectory(Path("kit/skills/review")));
  // Two plugins name the same folder; one of its skills is also registered directly.
  plugins_->SetPluginSkillDirs({{Path("kit/skills"), "kit", Path("kit")}, {Path("kit/./skills"), "copy", ""}});
  SkillCatalog catalog(loader_, plugins_);
  // The registered "review" hides "kit:review". The second plugin's path normalises to the first
  // one's, so its "copy:" entries are dropped and only "kit:draft" is added.
  EXPECT_THAT(NamesAndKeys(catalog.GetSkills()), ElementsAre("own|", "review|", "draft|kit:draft"));
}

// The two skills drop out for different reasons: "own" is switched off, while "mac" names only
// another platform.
TEST_F(SkillCatalogTest, DisabledOrGatedRegisteredSkillsAreNotOffered) {
  dir_.WriteFile("mac/SKILL.md", "---\nname: mac\nos: [darwin]\n---\n");
  ASSERT_TRUE(loader_->AddSkillDirectory(Path("own")));
  ASSERT_TRUE(loader_->AddSkillDirectory(Path("mac")));
  ASSERT_TRUE(loader_->SetSkillEnabled("own", false));
  SkillCatalog catalog(loader_, plugins_);
  EXPECT_TRUE(catalog.GetSkills().empty());
}

// Plugin skills are not among the loader's registered ones, so switching by key or by plain name
// reports false and both skills stay listed.
TEST_F(SkillCatalogTest, PluginSkillsAreNotSwitchedThroughTheLoader) {
  plugins_->SetPluginSkillDirs({{Path("kit/skills"), "kit", ""}});
  EXPECT_FALSE(loader_->SetSkillEnabled("kit:draft", false));
  EXPECT_FALSE(loader_->SetSkillEnabled("draft", false));
  EXPECT_EQ(SkillCatalog(loader_, plugins_).GetSkills().size(), 2u);
}

TEST_F(SkillCatalogTest, EitherSourceMayBeMissing) {
  ASSERT_TRUE(loader_->AddSkillDirectory(Path("own")));
  plugins_->SetPluginSkillDirs({{Path("kit/skills"), "kit", ""}});
  // Without a skill loader in the catalogue, plugin skills still appear, since the plugin loader
  // holds its own reference to the reader.
  EXPECT_THAT(NamesAndKeys(SkillCatalog(nullptr, plugins_).GetSkills()), ElementsAre("draft|kit:draft", "review|kit:review"));
  EXPECT_THAT(NamesAndKeys(SkillCatalog(loader_).GetSkills()), ElementsAre("own|"));
  EXPECT_TRUE(SkillCatalog(nullptr).GetSkills().empty());
}

// The catalogue as the tool registry's skill listing: the reminder needs a catalogue with a skill loader.
TEST(SkillCatalogListingTest, RegistrySnapshotNeedsCatalogAndLoader) {
  testing::LogCapture log;
  // With no listing at all the snapshot text is empty rather than an error.
  ToolRegistry without_listing(log.logger(), "/base", nullptr, "engine-id");
  EXPECT_EQ(without_listing.GetSkillCatalogSnapshot().text, "");

  // Here a catalogue exists, but without a skill loader it has no reminder entries to give.
  ToolRegistry without_loader(log.logger(), "/base", std::make_shared<SkillCatalog>(nullptr), "");
  EXPECT_EQ(without_loader.GetSkillCatalogSnapshot().text, "");

  testing::TempDir skills;
  auto loader = std::make_shared<SkillLoader>();
  // Three cases: no key, a key that differs from the name, and a key equal to the name.
  for (const auto& [folder, front_matter] :
       {std::pair<std::string, std::string>{"pdf", "name: pdf\ndescription: Reads PDFs\n"},
        {"review", "name: Contract review\ndescription: Reviews contracts\nskillKey: contract-review\n"},
        {"same", "name: same\ndescription: Same key\nskillKey: same\n"}}) {
    skills.WriteFile(folder + "/SKILL.md", "---\n" + front_matter + "---\nbody\n");
    ASSERT_TRUE(loader->AddSkillDirectory((skills / folder).string())) << folder;
  }
  ToolRegistry with_skills(log.logger(), "/base", std::make_shared<SkillCatalog>(loader), "");
  // The key, where given, is what stands in the name element. The display name is added only when
  // it differs, so "Contract review" gets one while "pdf" and "same" do not.
  EXPECT_EQ(with_skills.GetSkillCatalogSnapshot().text,
            "  <skill>\n    <name>pdf</name>\n    <description>Reads PDFs</description>\n  </skill>\n"
            "  <skill>\n    <name>contract-review</name>\n    <display_name>Contract review</display_name>\n"
            "    <description>Reviews contracts</description>\n  </skill>\n"
            "  <skill>\n    <name>same</name>\n    <description>Same key</description>\n  </skill>\n");
}

}  // namespace
}  // namespace borvik
