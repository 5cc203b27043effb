// Skills through the C interface: folders registered, listed, switched, reloaded and removed, edits seen by the
// next listing, and the Skill tool answering inside a turn driven by the chat-completions stand-in.
#include <filesystem>
#include <string>
#include <vector>

#include "capi/c_api_test_host.h"

namespace {

using namespace borvik::capi_test;
using ::testing::HasSubstr;
using ::testing::Not;

class SkillsCApiTest : public CApiTest {
 protected:
  // Writes <folder>/SKILL.md and returns the folder as the engine names it (symbolic links resolved).
  std::filesystem::path WriteSkill(const std::string& folder, const std::string& document) {
    dir_.WriteFile(std::filesystem::path("skills") / folder / "SKILL.md", document);
    return std::filesystem::canonical(dir_ / "skills" / folder);
  }

  std::string List() {
    char* out = nullptr;
    EXPECT_EQ(api().borvik_skills_list(ctx_, &out), BORVIK_OK);
    return Take(out);
  }

  static json Entry(const std::filesystem::path& root, const std::string& name, const std::string& description,
                    const std::string& key, bool enabled) {
    return json{{"description", description},           {"enabled", enabled},       {"name", name},
                {"path", (root / "SKILL.md").string()}, {"rootDir", root.string()}, {"skillKey", key}};
  }

  static std::string Listing(const std::vector<std::filesystem::path>& directories, const std::vector<json>& skills) {
    json dirs = json::array();
    for (const auto& dir : directories) dirs.push_back(dir.string());
    return json{
        {"count", skills.size()}, {"directories", dirs}, {"directoryCount", directories.size()}, {"skills", skills}}
        .dump();
  }
};

constexpr char kReviewSkill[] =
    "---\nname: review\ndescription: Reviews contracts\nskillKey: contract-review\n---\n\n# Review\nRead every "
    "clause.\n";
constexpr char kMemoSkill[] = "---\nname: review\ndescription: Writes memos\n---\nWrite the memo.\n";

TEST_F(SkillsCApiTest, FoldersAreAddedListedSwitchedReloadedAndRemoved) {
  ctx_ = Init();
  ASSERT_NE(ctx_, nullptr);
  const Api& a = api();
  const std::filesystem::path review = WriteSkill("contract-review", kReviewSkill);
  const std::filesystem::path memo = WriteSkill("memo", kMemoSkill);
  ASSERT_EQ(a.borvik_skill_add(ctx_, review.c_str()), BORVIK_OK);
  // Another spelling of a folder already registered is the same folder.
  const std::string again = (dir_ / "skills" / "." / "contract-review").string();
  std::string err = StderrOf([&] { EXPECT_EQ(a.borvik_skill_add(ctx_, again.c_str()), BORVIK_INVALID_ARGUMENT); });
  EXPECT_THAT(err, HasSubstr("Skill directory already registered: " + review.string()));
  EXPECT_THAT(err, HasSubstr("SDK Error: Failed to add skill directory: " + again));
  ASSERT_EQ(a.borvik_skill_add(ctx_, memo.c_str()), BORVIK_OK);

  EXPECT_EQ(List(), Listing({review, memo}, {Entry(review, "review", "Reviews contracts", "contract-review", true),
                                             Entry(memo, "review", "Writes memos", "", true)}));

  // A name two skills share is ambiguous; the SKILL.md path, the key and the folder are not.
  err = StderrOf([&] { EXPECT_EQ(a.borvik_skill_set_enabled(ctx_, "review", 0), BORVIK_INVALID_ARGUMENT); });
  EXPECT_THAT(err, HasSubstr("Skill identifier is ambiguous; use the SKILL.md path: review"));
  EXPECT_THAT(err, HasSubstr("SDK Error: Skill not found or ambiguous: review"));
  ASSERT_EQ(a.borvik_skill_set_enabled(ctx_, (memo / "SKILL.md").c_str(), 0), BORVIK_OK);
  ASSERT_EQ(a.borvik_skill_set_enabled(ctx_, "contract-review", 0), BORVIK_OK);
  ASSERT_EQ(a.borvik_skill_set_enabled(ctx_, review.c_str(), 7), BORVIK_OK) << "any non-zero value enables";
  EXPECT_EQ(List(), Listing({review, memo}, {Entry(review, "review", "Reviews contracts", "contract-review", true),
                                             Entry(memo, "review", "Writes memos", "", false)}));

  // An edit shows at a later listing without any call from the host: the folder is watched.
  dir_.WriteFile(review / "SKILL.md",
                 "---\nname: review\ndescription: Reviews leases\nskillKey: contract-review\n---\n");
  const std::string edited =
      Listing({review, memo}, {Entry(review, "review", "Reviews leases", "contract-review", true),
                               Entry(memo, "review", "Writes memos", "", false)});
  EXPECT_TRUE(WaitUntil([&] { return List() == edited; }, std::chrono::seconds(5))) << List();

  // After a reload the very next listing reads every folder again.
  dir_.WriteFile(memo / "SKILL.md", "---\nname: memo\ndescription: Drafts memos\n---\n");
  ASSERT_EQ(a.borvik_skills_reload(ctx_), BORVIK_OK);
  EXPECT_EQ(List(), Listing({review, memo}, {Entry(review, "review", "Reviews leases", "contract-review", true),
                                             Entry(memo, "memo", "Drafts memos", "", false)}))
      << "the switch belongs to the SKILL.md path and outlives the edit";

  ASSERT_EQ(a.borvik_skill_remove(ctx_, review.c_str()), BORVIK_OK);
  EXPECT_EQ(List(), Listing({memo}, {Entry(memo, "memo", "Drafts memos", "", false)}));
  err = StderrOf([&] { EXPECT_EQ(a.borvik_skill_remove(ctx_, review.c_str()), BORVIK_INVALID_ARGUMENT); });
  EXPECT_THAT(err, HasSubstr("SDK Error: Skill directory not registered: " + review.string()));

  // A folder whose SKILL.md went away stays registered and yields no skill.
  std::filesystem::remove(memo / "SKILL.md");
  ASSERT_EQ(a.borvik_skills_reload(ctx_), BORVIK_OK);
  err = StderrOf([&] { EXPECT_EQ(List(), Listing({memo}, {})); });
  EXPECT_THAT(err, HasSubstr("Registered skill directory no longer contains SKILL.md: " + memo.string()));
}

// One SKILL.md with an endless description must not make every conversation too long for the model: the
// listing carries the start of it, cut between two characters; the application still lists all of it.
TEST_F(SkillsCApiTest, AnEndlessDescriptionIsCutInTheListingOnly) {
  InitWithModel();
  const std::string description = std::string(1023, 'a') + "\u5408\u540c" + std::string(2 << 20, 'b');
  const std::filesystem::path folder =
      WriteSkill("endless", "---\nname: endless\ndescription: " + description + "\n---\nBody\n");
  ASSERT_EQ(api().borvik_skill_add(ctx_, folder.c_str()), BORVIK_OK);
  const std::string id = NewSession(dir_ / "work");
  server_.Enqueue(TextReply({"hello"}));
  const Turn turn = Process(id, "hi");
  ASSERT_EQ(turn.status, BORVIK_OK);
  EXPECT_EQ(turn.content, "hello");
  ASSERT_EQ(server_.request_count(), 1u);
  EXPECT_THAT(UserTexts(server_.Requests()[0]),
              HasSubstr("<description>" + std::string(1023, 'a') + "\u5408\u2026</description>"));
  EXPECT_THAT(List(), HasSubstr(description));
}

TEST_F(SkillsCApiTest, SkillToolLoadsTheSkillTheModelNames) {
  InitWithModel();
  const std::filesystem::path review = WriteSkill("contract-review", kReviewSkill);
  const std::filesystem::path memo = WriteSkill("memo", kMemoSkill);
  ASSERT_EQ(api().borvik_skill_add(ctx_, review.c_str()), BORVIK_OK);
  ASSERT_EQ(api().borvik_skill_add(ctx_, memo.c_str()), BORVIK_OK);
  ASSERT_EQ(api().borvik_skill_set_enabled(ctx_, memo.c_str(), 0), BORVIK_OK);
  const std::string id = NewSession(dir_ / "work");

  server_.Enqueue(ToolCallsReply({{"c_key", "Skill", {{"skill", "contract-review"}, {"args", "--fast"}}},
                                  {"c_name", "Skill", {{"skill", "review"}}},
                                  {"c_case", "Skill", {{"skill", "Contract-Review"}}},
                                  {"c_empty", "Skill", {{"skill", ""}}}}));
  server_.Enqueue(TextReply({"loaded"}));
  const Turn turn = Process(id, "review my contract");
  ASSERT_EQ(turn.status, BORVIK_OK);
  EXPECT_EQ(turn.content, "loaded");
  ASSERT_EQ(server_.request_count(), 2u);
  const std::vector<RecordedRequest> requests = server_.Requests();

  // The listing names the offered skill by its key; the disabled one is not offered.
  const std::string listing = UserTexts(requests[0]);
  EXPECT_THAT(listing, HasSubstr("    <name>contract-review</name>\n    <display_name>review</display_name>\n"
                                 "    <description>Reviews contracts</description>\n"));
  EXPECT_THAT(listing, Not(HasSubstr("Writes memos")));

  const std::string loaded =
      "<command-message>contract-review</command-message> "
      "<command-name>contract-review</command-name>\n"
      "Base directory for this skill: " +
      review.string() + "\n# Review\nRead every clause.\n";
  EXPECT_EQ(ToolResultText(requests[1], "c_key"), loaded) << "arguments change nothing";
  EXPECT_EQ(ToolResultText(requests[1], "c_name"), loaded) << "found by name, marked with its key";
  EXPECT_EQ(
      ToolResultText(requests[1], "c_case"),
      R"({"available_skills":[{"description":"Reviews contracts","name":"review","skill_key":"contract-review"}],)"
      R"("error":"Skill not found"})");
  EXPECT_EQ(ToolResultText(requests[1], "c_empty"), "Error: skill is required");
}

}  // namespace
