/*
 * Runs the plugin skill loader on real folders in a temporary directory, with a real SkillLoader
 * doing the parsing and a captured log. Each test writes SKILL.md files, hands over a folder list
 * and checks the keys, bodies or log lines that come back. The cases cover ordering, key building,
 * placeholders, left-out skills and the quiet handling of an unchanged list.
 */
#include "extensions/plugin_skill_loader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "extensions/skill_loader.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace borvik {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<std::string> SkillKeys(const std::vector<SkillMetadata>& skills) {
  std::vector<std::string> keys;
  for (const SkillMetadata& skill : skills) keys.push_back(skill.skillKey);
  return keys;
}

// Members are built in declaration order, and loader_ takes the logger and the reader, so log_ and
// skill_loader_ must stay declared before it.
class PluginSkillLoaderTest : public ::testing::Test {
 protected:
  PluginSkillLoaderTest()
      : skill_loader_(std::make_shared<SkillLoader>()), loader_(log_.logger(), skill_loader_) {}

  std::string Path(const std::string& rel) const { return (dir_ / rel).string(); }

  testing::TempDir dir_;
  testing::LogCapture log_;
  std::shared_ptr<SkillLoader> skill_loader_;
  PluginSkillLoader loader_;
};

TEST_F(PluginSkillLoaderTest, ReadsSkillFoldersInOrderWithPluginKeys) {
  // The front matter's own-key must not survive: the expected key is "writer-kit:review".
  dir_.WriteFile("kit/skills/review/SKILL.md", "---\nname: Review\nskillKey: own-key\n---\nReview.\n");
  dir_.WriteFile("kit/skills/b-draft/SKILL.md", "---\nname: Draft\n---\nDraft.\n");
  dir_.WriteFile("kit/skills/a-cite/SKILL.md", "---\nname: Cite\n---\nCite.\n");
  // Neither a subfolder without SKILL.md nor a plain file beside the skill folders may yield a
  // skill.
  fs::create_directories(dir_ / "kit/skills/no-skill");
  dir_.WriteFile("kit/skills/SKILL.txt", "not a skill");
  dir_.WriteFile("solo/SKILL.md", "---\nname: Solo\n---\nSolo.\n");
  // A linked folder counts as a folder and is keyed by the link's name, hence "writer-kit:linked"
  // and not "writer-kit:solo".
  fs::create_directory_symlink(dir_ / "solo", dir_ / "kit/skills/linked");

  // The solo entry has no plugin name, so its folder name fills both halves of the key. It comes
  // first because entries keep their given order; sorting applies only within an entry.
  loader_.SetPluginSkillDirs({{Path("solo"), "", ""}, {Path("kit/skills"), "writer-kit", Path("kit")}});
  const auto skills = loader_.GetSkills();
  EXPECT_THAT(SkillKeys(skills), ElementsAre("solo:solo", "writer-kit:a-cite", "writer-kit:b-draft", "writer-kit:linked",
                                        "writer-kit:review"));
  // Index 4 is the review skill: one from solo, then a-cite, b-draft and linked come before it.
  EXPECT_EQ(skills[4].name, "Review");
  EXPECT_EQ(skills[4].rootDir, Path("kit/skills/review"));
  for (const SkillMetadata& skill : skills) EXPECT_TRUE(skill.enabled);

  // Nothing is cached: an edit shows at the next listing.
  dir_.WriteFile("solo/SKILL.md", "---\nname: Solo again\n---\n");
  EXPECT_EQ(loader_.GetSkills().at(0).name, "Solo again");
}

// The body ends with the two placeholders side by side, which checks that replacing one leaves its
// neighbour intact.
TEST_F(PluginSkillLoaderTest, FillsPlaceholders) {
  const std::string body =
      "Run ${RUVAZA_PLUGIN_ROOT}/bin/tool on ${RUVAZA_SKILL_DIR}/forms; ${RUVAZA_PLUGIN_ROOT}${RUVAZA_SKILL_DIR}";
  dir_.WriteFile("kit/skills/forms/SKILL.md", "---\nname: Forms\n---\n" + body);
  const std::string folder = Path("kit/skills/forms");
  struct Case {
    std::string plugin_root;
    std::string expected;
  };
  // In turn: a given plugin root, an empty one that falls back to the skill folder, and one that
  // itself contains the placeholder. The last must appear literally, since inserted text is not
  // searched again.
  const Case cases[] = {
      {"/plugins/kit", "Run /plugins/kit/bin/tool on " + folder + "/forms; /plugins/kit" + folder},
      {"", "Run " + folder + "/bin/tool on " + folder + "/forms; " + folder + folder},
      {"/p/${RUVAZA_PLUGIN_ROOT}", "Run /p/${RUVAZA_PLUGIN_ROOT}/bin/tool on " + folder + "/forms; /p/${RUVAZA_PLUGIN_ROOT}" +
                                       folder},
  };
  for (const Case& c : cases) {
    loader_.SetPluginSkillDirs({{folder, "kit", c.plugin_root}});
    const auto skills = loader_.GetSkills();
    ASSERT_EQ(skills.size(), 1u);
    EXPECT_EQ(skills[0].body, c.expected) << c.plugin_root;
    EXPECT_EQ(skills[0].skillKey, "kit:forms");
  }
}

TEST_F(PluginSkillLoaderTest, TrailingSeparatorKeepsTheFolderName) {
  dir_.WriteFile("forms/SKILL.md", "Forms.");
  // With the trailing slash the path's last component is empty, so the name has to come from the
  // parent path.
  loader_.SetPluginSkillDirs({{Path("forms") + "/", "kit", ""}});
  EXPECT_THAT(SkillKeys(loader_.GetSkills()), ElementsAre("kit:forms"));
}

TEST_F(PluginSkillLoaderTest, GatedOutAndMissingSkillsAreLeftOut) {
  dir_.WriteFile("kit/skills/mac/SKILL.md", "---\nos: [darwin]\n---\n");
  dir_.WriteFile("kit/skills/ok/SKILL.md", "Fine.");
  // The mac skill fails the os test because its list names only darwin. The missing folder and the
  // empty path add nothing and raise no error.
  loader_.SetPluginSkillDirs({{Path("kit/skills"), "kit", ""}, {Path("missing"), "kit", ""}, {"", "kit", ""}});
  EXPECT_THAT(SkillKeys(loader_.GetSkills()), ElementsAre("kit:ok"));
  EXPECT_TRUE(log_.Contains("[debug] Skipped plugin skill (gating failed): kit:mac"));
  EXPECT_TRUE(log_.Contains("[debug] Loaded plugin skill: kit:ok (" + Path("kit/skills/ok/SKILL.md") + ")"));
}

TEST_F(PluginSkillLoaderTest, UnreadableSkillIsLeftOut) {
  if (geteuid() == 0) GTEST_SKIP() << "file permissions do not bind the superuser";
  dir_.WriteFile("kit/skills/ok/SKILL.md", "Fine.");
  dir_.WriteFile("kit/skills/zz/SKILL.md", "Also fine.");
  // Without read permission the file still counts as a regular file, so it reaches the parser,
  // which throws on opening. The skill sorted after it must still be listed.
  fs::permissions(dir_ / "kit/skills/ok/SKILL.md", fs::perms::none);
  loader_.SetPluginSkillDirs({{Path("kit/skills"), "kit", ""}});
  EXPECT_THAT(SkillKeys(loader_.GetSkills()), ElementsAre("kit:zz"));
  EXPECT_TRUE(log_.Contains("[warning] Failed to load plugin skill from " + Path("kit/skills/ok/SKILL.md") +
                            ": Failed to open skill file: "));
}

TEST_F(PluginSkillLoaderTest, SameListIsKeptQuietly) {
  dir_.WriteFile("kit/skills/a/SKILL.md", "A.");
  // Drops the line logged by the constructor, so that the counts below cover list updates only.
  log_.Clear();
  loader_.SetPluginSkillDirs({{Path("kit/skills"), "kit", Path("kit")}});
  // Differs from the stored path only by "./", so it is the same list and adds no second line.
  loader_.SetPluginSkillDirs({{Path("kit/./skills"), "kit", Path("kit")}});
  EXPECT_THAT(log_.Lines(), ElementsAre("[info] Plugin skill directories updated"));
  // A changed plugin name alone makes a new list, and so does emptying it: with the first update
  // that is three lines.
  loader_.SetPluginSkillDirs({{Path("kit/skills"), "other", Path("kit")}});
  loader_.SetPluginSkillDirs({});
  EXPECT_EQ(log_.Lines().size(), 3u);
  EXPECT_THAT(loader_.plugin_skill_dirs(), IsEmpty());
}

TEST(PluginSkillLoaderWithoutReaderTest, ListsNothing) {
  testing::TempDir dir;
  dir.WriteFile("a/SKILL.md", "A.");
  // Both arguments are null, so this also runs each step reached here without a logger.
  PluginSkillLoader loader(nullptr, nullptr);
  loader.SetPluginSkillDirs({{(dir / "a").string(), "kit", ""}});
  EXPECT_THAT(loader.GetSkills(), IsEmpty());
}

}  // namespace
}  // namespace borvik
