/*
 * Pins down how agent types are looked up by name and how the Agent tool presents and guards
 * itself. The table tests build small tables and check duplicates, lookup and listing. The fixture
 * tests register the tool in a registry, read its schema back and then call it with bad arguments.
 * The refusal test looks at the fixture's server and the transcript folder afterwards, so it can
 * show that a refused call left neither a session nor a model request behind.
 */
#include "delegation/agent_tool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "agent/loop_test_fixture.h"
#include "tools/builtin_tools.h"

namespace borvik {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Sets just the type and the description; the other fields keep their defaults, which is enough
// for table tests that never run an agent.
AgentDefinition Named(const std::string& type, const std::string& description = "") {
  AgentDefinition definition;
  definition.agent_type = type;
  definition.description = description;
  return definition;
}

TEST(AgentTypeTableTest, SkipsUnnamedTypesAndLaterDefinitionsReplaceEarlierOnes) {
  // Four definitions give two entries: the empty name is dropped and the second "b" takes the
  // place of the first. The listing reads a, b although "b" was given first.
  const AgentTypeTable table = BuildAgentTypeTable({Named("b", "first"), Named(""), Named("a"), Named("b", "second")});
  EXPECT_EQ(table.size(), 2u);
  EXPECT_EQ(table.at("b").description, "second");
  EXPECT_EQ(SupportedSubagentTypes(table), (std::vector<std::string>{"a", "b"}));
}

TEST(AgentTypeTableTest, LookupIsExactFirstThenIgnoresAsciiCase) {
  const AgentTypeTable table = BuildAgentTypeTable(GetBuiltInAgents());
  struct Case {
    std::string requested;
    const char* expected;  // null: no match
  };
  // Case is the only difference forgiven. The underscore in place of a hyphen, the empty string
  // and the trailing space in "explore " must all miss, so a request is neither trimmed nor
  // normalised.
  const std::vector<Case> cases = {
      {"explore", "explore"},
      {"Explore", "explore"},
      {"GENERAL-PURPOSE", "general-purpose"},
      {"general_purpose", nullptr},
      {"", nullptr},
      {"explore ", nullptr},
  };
  for (const Case& c : cases) {
    const AgentDefinition* found = FindAgentType(table, c.requested);
    if (!c.expected) {
      EXPECT_EQ(found, nullptr) << c.requested;
    } else {
      // Asserted rather than expected, because the next line dereferences the pointer.
      ASSERT_NE(found, nullptr) << c.requested;
      EXPECT_EQ(found->agent_type, c.expected);
    }
  }

  // An exact match wins over an earlier entry that only matches without regard to case.
  const AgentTypeTable mixed = BuildAgentTypeTable({Named("Alpha", "upper"), Named("alpha", "lower")});
  EXPECT_EQ(FindAgentType(mixed, "Alpha")->description, "upper");
  EXPECT_EQ(FindAgentType(mixed, "alpha")->description, "lower");
}

TEST(AgentTypeTableTest, SupportedTypesAreSortedByBytesAndJoined) {
  EXPECT_EQ(JoinSupportedTypes(SupportedSubagentTypes(BuildAgentTypeTable(GetBuiltInAgents()))),
            "explore, general-purpose");
  // Upper-case letters have the smaller byte values ('B' is 0x42, 'a' is 0x61), so "B" leads. It
  // also shows that "B" and "b" stay two separate entries.
  EXPECT_EQ(SupportedSubagentTypes(BuildAgentTypeTable({Named("b"), Named("B"), Named("a")})),
            (std::vector<std::string>{"B", "a", "b"}));
  EXPECT_EQ(JoinSupportedTypes({}), "(none)");
}

class AgentToolTest : public testing::AgentLoopFixture {};

TEST_F(AgentToolTest, RegistersTheToolWithItsSchemaAndReplacesAnEarlierRegistration) {
  // Registered twice on purpose: a registry that appended instead of replacing would make the
  // count below 2.
  RegisterAgentTool(*tools_);
  RegisterAgentTool(*tools_);
  int count = 0;
  ToolRegistry::ToolSchema agent;
  for (const auto& schema : tools_->GetToolSchemas()) {
    if (schema.name == "Agent") {
      ++count;
      agent = schema;
    }
  }
  // Without a match `agent` would still be default-constructed and the checks below would fail for
  // misleading reasons.
  ASSERT_EQ(count, 1);
  EXPECT_FALSE(agent.user_response);
  EXPECT_FALSE(agent.deferred);
  EXPECT_EQ(agent.result_size_limit, 50000);
  // Two plain strings in braces make a JSON array, not a key with its value, so this compares with
  // ["description", "prompt"], order included.
  EXPECT_EQ(agent.parameters["required"], (json{"description", "prompt"}));
  EXPECT_EQ(agent.parameters["additionalProperties"], false);
  const json& properties = agent.parameters["properties"];
  // The count closes the list: a fifth parameter would fail here even if the four checked below
  // stayed correct.
  EXPECT_EQ(properties.size(), 4u);
  EXPECT_EQ(properties["description"], (json{{"type", "string"},
                                             {"description", "A short (3-5 word) description of the task"}}));
  EXPECT_EQ(properties["prompt"], (json{{"type", "string"}, {"description", "The task for the agent to perform"}}));
  EXPECT_EQ(properties["subagent_type"],
            (json{{"type", "string"}, {"description", "The type of specialized agent to use for this task"}}));
  EXPECT_EQ(properties["name"]["type"], "string");

  const std::string& text = agent.description;
  EXPECT_THAT(text, StartsWith("Launch a new agent to handle complex, multi-step tasks autonomously.\n"));
  // Each fragment is searched for on its own, so the order between fragments is not checked.
  // Within the first one general-purpose has to come before explore, unlike the sorted list in the
  // refusal messages.
  for (const char* part : {
           "Available agent types and the tools they have access to:\n"
           "- general-purpose: General-purpose agent for researching complex questions, searching for code, and "
           "executing multi-step tasks. When you are searching for a keyword or file and are not confident that "
           "you will find the right match in the first few tries, use this agent to perform the search for you. "
           "(Tools: *)\n"
           "- explore: Fast agent specialized for exploring codebases.",
           "(Tools: Read, Bash, Glob, Grep, WebFetch, WebSearch, Skill, ToolSearch, DeferExecuteTool)\n\n",
           "When using the Agent tool, you can specify a subagent_type parameter to select which agent type to use. "
           "If omitted, it defaults to \"general-purpose\" which runs with an independent context.\n\n"
           "When NOT to use the Agent tool:\n",
           "\n\nUsage notes:\n",
           "- Trust but verify: an agent's summary describes what it intended to do, not necessarily what it did.\n",
           "\n\nWriting the prompt:\nBrief the agent like a smart colleague who just walked into the room",
           "\n\nTerse command-style prompts produce shallow, generic work.\n\nNever delegate understanding.",
       }) {
    EXPECT_THAT(text, HasSubstr(part));
  }
}

TEST_F(AgentToolTest, RefusedCallsCreateNoSession) {
  RegisterAgentTool(*tools_);
  const std::string unsupported = ". Supported subagent_type values: explore, general-purpose";
  struct Case {
    const char* name;
    json arguments;
    std::string error;  // the start of the message
  };
  // The first case leaves both texts empty to show that the description is checked before the
  // prompt. An empty subagent_type is refused like an unknown one, not treated as omitted, and its
  // message therefore reads "Unsupported subagent_type: . Supported ...".
  const std::vector<Case> cases = {
      {"empty description first", {{"description", ""}, {"prompt", ""}}, "Missing required parameter: description"},
      {"empty prompt", {{"description", "Find it"}, {"prompt", ""}}, "Missing required parameter: prompt"},
      {"unknown type",
       {{"description", "Find it"}, {"prompt", "p"}, {"subagent_type", "planner"}},
       "Unsupported subagent_type: planner" + unsupported},
      {"empty type",
       {{"description", "Find it"}, {"prompt", "p"}, {"subagent_type", ""}},
       "Unsupported subagent_type: " + unsupported},
      {"model is not a parameter",
       {{"description", "Find it"}, {"prompt", "p"}, {"model", "fake/m1"}},
       "InputValidationError: params.model is not allowed by the schema"},
      {"missing prompt", {{"description", "Find it"}}, "InputValidationError: params.prompt is required"},
  };
  for (const Case& c : cases) {
    try {
      tools_->ExecuteTool(AgentCallContext(), "Agent", c.arguments);
      ADD_FAILURE() << c.name << " succeeded";
    } catch (const std::exception& e) {
      EXPECT_THAT(e.what(), StartsWith(c.error)) << c.name;
      // The messages about the type are compared whole, so that the list of supported values is
      // covered to its end; for the others the start is enough.
      if (c.error.find("Unsupported") == 0) {
        EXPECT_EQ(e.what(), c.error) << c.name;
      }
    }
  }
  // Checked once for all cases together: a single call that got as far as creating a session or
  // asking the model would show up here.
  EXPECT_FALSE(std::filesystem::exists(SubagentsDir()));
  EXPECT_EQ(server_.request_count(), 0u);
}

}  // namespace
}  // namespace borvik
