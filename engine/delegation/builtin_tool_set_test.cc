/*
 * Checks the built-in tools as a set: their order, the policies in their schemas, and the one tool
 * that depends on what the registry was built with. Both tests run the full registration on a
 * fresh registry and read the schemas back, and the first also compares the logged count with
 * them.
 */
#include "delegation/builtin_tool_set.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "extensions/skill_catalog.h"
#include "testing/log_capture.h"
#include "tools/builtin_tools.h"
#include "tools/tool_registry.h"

namespace borvik {
namespace {

// The tools that exist so far, in the order the model sees them. Tools still to come register between them
// (Skill after Grep, the web, session, interaction and agent tools after Bash), so the test checks relative
// order rather than a fixed list.
const std::vector<std::string> kKnownOrder = {"ToolSearch", "DeferExecuteTool", "Read", "Write", "Edit",
                                              "Glob",       "Grep",             "Skill", "Bash", "WebFetch",
                                              "WebSearch",  "ConversationSearch", "AskUserQuestion", "ShowCard",
                                              "Agent"};

TEST(BuiltinToolsTest, RegisteredInOrderWithTheirPolicies) {
  testing::LogCapture log;
  ToolRegistry registry(log.logger(), "/base", nullptr, "engine-id");
  RegisterBuiltinTools(registry);

  const auto schemas = registry.GetToolSchemas();
  // The floor matches the eight names that are looked up one by one further down.
  ASSERT_GE(schemas.size(), 8u);
  std::size_t next = 0;
  for (const auto& schema : schemas) {
    SCOPED_TRACE(schema.name);
    // The search starts just past the previous hit, so a known tool may be absent but none may
    // come early or twice. This registry has no skill catalogue: after Grep at index 6, `next` is
    // 7, Bash is found at 8 and `next` becomes 9.
    auto it = std::find(kKnownOrder.begin() + next, kKnownOrder.end(), schema.name);
    // Has to stop the test: going on would put `next` beyond the end of the list.
    ASSERT_NE(it, kKnownOrder.end()) << "unknown or out of order";
    next = it - kKnownOrder.begin() + 1;
    EXPECT_EQ(schema.title, "");
    EXPECT_FALSE(schema.deferred);
    EXPECT_EQ(schema.user_response, schema.name == "AskUserQuestion");
    EXPECT_EQ(schema.result_size_limit, schema.name == "Read" ? -1 : 50000);
    EXPECT_FALSE(registry.IsExternalTool(schema.name));
  }
  for (const char* name : {"ToolSearch", "DeferExecuteTool", "Read", "Write", "Edit", "Glob", "Grep", "Bash"}) {
    EXPECT_TRUE(registry.GetToolDefinition(name).schema.has_value()) << name;
  }
  EXPECT_TRUE(registry.GetDeferredToolSchemas().empty());
  // The expected number comes from the registry, so adding a tool needs no change here.
  EXPECT_TRUE(log.Contains("[info] Registered " + std::to_string(schemas.size()) + " built-in tools"));
}

TEST(SkillToolRegistrationTest, OnlyWithACatalogueAndBetweenGrepAndBash) {
  ToolRegistry without(nullptr, "/base", nullptr, "");
  // A null catalogue makes the call do nothing; it is not an error.
  RegisterSkillTool(without, nullptr);
  EXPECT_FALSE(without.GetToolDefinition("Skill").schema.has_value());

  ToolRegistry registry(nullptr, "/base", std::make_shared<SkillCatalog>(nullptr), "");
  RegisterBuiltinTools(registry);
  std::vector<std::string> names;
  for (const auto& schema : registry.GetToolSchemas()) names.push_back(schema.name);
  // A missing name gives names.size() rather than a valid index, which is why Skill's position is
  // asserted before it is compared with its neighbours.
  const auto at = [&](const std::string& name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
  ASSERT_LT(at("Skill"), static_cast<long>(names.size()));
  EXPECT_EQ(at("Skill"), at("Grep") + 1);
  EXPECT_EQ(at("Bash"), at("Skill") + 1);
}

}  // namespace
}  // namespace borvik
