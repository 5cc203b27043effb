// The Skill tool (tools/skill_tool.cc) over the real skill catalogue: skills read from SKILL.md folders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "extensions/skill_catalog.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "tools/builtin_tools.h"
#include "tools/tool_registry.h"

namespace borvik {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Loader, catalogue and registry are the real objects and share state: the catalogue holds the
// same loader as the fixture, so a skill added or switched through `loader_` affects the next
// `Call`.
class SkillToolTest : public ::testing::Test {
 protected:
  // Members are initialised in the order of their declaration below, whatever the order written
  // here: `base_` needs `dir_`, and `registry_` needs `log_`, `base_` and `catalog_`. Keep that
  // order when adding members.
  SkillToolTest()
      : base_(fs::canonical(dir_.path())),
        loader_(std::make_shared<SkillLoader>()),
        catalog_(std::make_shared<SkillCatalog>(loader_)),
        registry_(log_.logger(), base_, catalog_, "") {
    RegisterSkillTool(registry_, catalog_);
  }

  // Registers a skill folder and returns its path.
  std::string AddSkill(const std::string& folder, const std::string& text) {
    dir_.WriteFile(folder + "/SKILL.md", text);
    const std::string path = (base_ / folder).string();
    // `EXPECT_TRUE` rather than `ASSERT_TRUE`, because the fatal form can only be used in
    // functions that return void.
    EXPECT_TRUE(loader_->AddSkillDirectory(path));
    return path;
  }

  // Runs the tool through the registry, as a caller would, and lets exceptions pass. A result
  // without content, or whose first block is not text, throws as well, so the test fails instead
  // of reading something invalid.
  std::string Call(const json& arguments) {
    const auto result = registry_.ExecuteTool({}, "Skill", arguments);
    EXPECT_EQ(result.content.size(), 1u);
    return std::get<TextBlock>(result.content.at(0)).text;
  }

  // Gives the message of the exception, or a marker if there was none. The marker keeps a call
  // that succeeded apart from an exception with an empty message.
  std::string CallError(const json& arguments) {
    try {
      Call(arguments);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(no error)";
  }

  testing::TempDir dir_;
  fs::path base_;
  testing::LogCapture log_;
  std::shared_ptr<SkillLoader> loader_;
  std::shared_ptr<SkillCatalog> catalog_;
  ToolRegistry registry_;
};

TEST_F(SkillToolTest, RegisteredWithItsSchema) {
  const auto found = registry_.GetToolDefinition("Skill");
  // Fatal on purpose: the checks below dereference the optional schema.
  ASSERT_TRUE(found.schema.has_value());
  EXPECT_FALSE(found.schema->user_response);
  EXPECT_FALSE(found.schema->deferred);
  EXPECT_EQ(found.schema->result_size_limit, 50000);
  // Compared as parsed JSON, so the spacing and the order of keys in the literal do not matter.
  EXPECT_EQ(found.schema->parameters,
            json::parse(R"({"type":"object","required":["skill"],"properties":{
              "skill":{"type":"string","description":"The skill name to resolve"},
              "args":{"type":"string","description":"Optional raw arguments for downstream skill handling"}}})"));
  const std::string& description = found.schema->description;
  EXPECT_TRUE(description.starts_with("Execute a skill within the main conversation\n")) << description;
  // Only these fragments are fixed; the wording between them can change without breaking the test.
  for (const char* line :
       {"- NEVER mention a skill without actually calling this tool\n",
        "- Available skills are listed in system-reminder messages in the conversation\n",
        "Use this tool to invoke it.\n", "- Use this tool with the skill name and optional arguments\n"}) {
    EXPECT_NE(description.find(line), std::string::npos) << line;
  }
}

TEST_F(SkillToolTest, LoadsTheSkillByNameOrKey) {
  const std::string review =
      AddSkill("review", "---\nname: Contract review\nskillKey: contract-review\n---\nRead the contract.\n");
  const std::string pdf = AddSkill("pdf", "---\nname: pdf\n---\n");
  // The expected text is the same for all three calls below: the key stands in both tags even when
  // the skill was asked for by its display name, and "args" leaves no trace in the result.
  const std::string review_text =
      "<command-message>contract-review</command-message> <command-name>contract-review</command-name>\n"
      "Base directory for this skill: " + review + "\nRead the contract.\n";

  EXPECT_EQ(Call({{"skill", "contract-review"}}), review_text);
  EXPECT_EQ(Call({{"skill", "Contract review"}}), review_text);
  EXPECT_EQ(Call({{"skill", "contract-review"}, {"args", "--fast ${ARGS}"}}), review_text);
  // Without a key the name takes its place, and with an empty body the text ends after the line
  // with the base directory.
  EXPECT_EQ(Call({{"skill", "pdf"}}),
            "<command-message>pdf</command-message> <command-name>pdf</command-name>\n"
            "Base directory for this skill: " + pdf + "\n");
}

// A skill that is not found is an ordinary result, not an exception: the text is a JSON object
// with the error and the skills on offer. Matching is exact, so another case or a space at either
// end already misses.
TEST_F(SkillToolTest, NearMissesListTheAvailableSkills) {
  AddSkill("review", "---\nname: Contract review\ndescription: Reviews \"contracts\"\nskillKey: contract-review\n---\n");
  AddSkill("pdf", "---\nname: pdf\ndescription: Reads caf\xC3\xA9 menus\n---\n");
  const std::string listing =
      R"({"available_skills":[{"description":"Reviews \"contracts\"","name":"Contract review",)"
      R"("skill_key":"contract-review"},{"description":"Reads café menus","name":"pdf","skill_key":""}],)"
      R"("error":"Skill not found"})";
  for (const char* wanted : {"Contract-Review", " contract-review", "pdf ", "docx"}) {
    EXPECT_EQ(Call({{"skill", wanted}}), listing) << wanted;
  }
}

TEST_F(SkillToolTest, WithoutSkillsTheListingIsEmpty) {
  EXPECT_EQ(Call({{"skill", "pdf"}}), R"({"available_skills":[],"error":"Skill not found"})");
}

// Unlike `SetSkillEnabled`, which refuses a name shared by two skills, the tool takes the one
// registered first. Its body has no final newline, and none is added.
TEST_F(SkillToolTest, FirstOfTwoSameNamedSkillsWins) {
  const std::string first = AddSkill("a", "---\nname: same\n---\nfirst");
  AddSkill("b", "---\nname: same\n---\nsecond");
  EXPECT_EQ(Call({{"skill", "same"}}),
            "<command-message>same</command-message> <command-name>same</command-name>\n"
            "Base directory for this skill: " + first + "\nfirst");
}

TEST_F(SkillToolTest, SeesChangesOfTheCatalogueAtTheNextCall) {
  const std::string pdf = AddSkill("pdf", "---\nname: pdf\n---\nBody");
  ASSERT_TRUE(loader_->SetSkillEnabled("pdf", false));
  // A disabled skill is neither found nor listed among the available ones, so its name does not
  // reach the model this way.
  EXPECT_EQ(Call({{"skill", "pdf"}}), R"({"available_skills":[],"error":"Skill not found"})");
  ASSERT_TRUE(loader_->SetSkillEnabled("pdf", true));
  EXPECT_TRUE(Call({{"skill", "pdf"}}).ends_with("\nBody"));
  // Added after the tool has already answered calls, and found without registering the tool again.
  AddSkill("docx", "---\nname: docx\n---\n");
  EXPECT_TRUE(Call({{"skill", "docx"}}).starts_with("<command-message>docx</command-message>"));
}

TEST_F(SkillToolTest, SkillIsRequired) {
  EXPECT_EQ(CallError({{"skill", ""}}), "skill is required");
  // The failure is both logged under the tool's name and passed on to the caller as an exception.
  EXPECT_TRUE(log_.Contains("[error] Tool Skill failed: skill is required"));
  // For a value of the wrong type and for a missing one, only the failure is checked; the text of
  // the message is left open.
  EXPECT_NE(CallError({{"skill", 5}}), "(no error)");
  EXPECT_NE(CallError(json::object()), "(no error)");
}

}  // namespace
}  // namespace borvik
