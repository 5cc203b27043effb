/*
 * Checks which tools a pool selects, when it rebuilds that selection, and how the schema cache
 * turns a tool into the JSON sent to a model. The fixture fills a real registry with tools that
 * have no handlers, since a pool lists tools and does not run them. The pool tests change the
 * registry or the lists, call Refresh and compare names or rendered JSON; the cache tests at the
 * end use ToolSchemaCache alone.
 */
#include "tools/tool_pool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "testing/log_capture.h"
#include "tools/builtin_tools.h"
#include "tools/tool_schema_cache.h"

namespace borvik {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Json = nlohmann::json;

constexpr const char* kDraft07 = "http://json-schema.org/draft-07/schema#";

// The order counts: the main-loop cases compare this very list with the pool element by element,
// so the pool must keep the order of registration.
const std::vector<std::string> kToolNames = {
    "ToolSearch", "DeferExecuteTool", "Read",      "Write",           "Edit",  "Glob",     "Grep",
    "Skill",      "Bash",             "WebFetch",  "WebSearch",       "ConversationSearch", "AskUserQuestion",
    "ShowCard",   "Agent",            "Automation", "mcp__files__read"};

std::vector<std::string> Names(const ToolPool& pool) {
  std::vector<std::string> names;
  for (const auto& tool : pool.tools) names.push_back(tool.name);
  return names;
}

// A registry holding every tool name a pool rule mentions, plus one deferred MCP tool.
class ToolPoolTest : public ::testing::Test {
 protected:
  ToolPoolTest() : registry_(std::make_shared<ToolRegistry>(log_.logger(), "/base", nullptr, "")) {
    for (const auto& name : kToolNames) {
      registry_->register_tool(name, name + " description", {{"type", "object"}}, nullptr);
    }
    // The seventh argument marks it deferred. It appears in none of the expected lists, so a pool
    // that let it in would fail them.
    registry_->RegisterExternalTool("mcp__files__hidden", "", "d", Json::object(), nullptr, false, true, 50000);
  }

  std::vector<std::string> Select(const ToolPoolDefinition& definition, const ToolPoolContext& context) {
    return Names(ToolPool::Assemble(registry_, definition, context, log_.logger()));
  }

  testing::LogCapture log_;
  std::shared_ptr<ToolRegistry> registry_;
};

struct PoolCase {
  const char* label;
  ToolPoolDefinition definition;
  ToolPoolContext context;
  std::vector<std::string> expected;
};

TEST_F(ToolPoolTest, SelectionRules) {
  // Agent and AskUserQuestion stay out of a sub-agent's pool though the allowed list names them;
  // {"*", "Read"} selects Read alone among the built-in tools; "read" matches nothing because
  // names are compared exactly. mcp__files__read is in every row, even where it is listed as
  // disallowed.
  const PoolCase cases[] = {
      {"wildcard on a main loop", {{"*"}, {}}, {true, false, ""}, kToolNames},
      {"empty list on a main loop", {{}, {}}, {true, false, ""}, kToolNames},
      {"sub-agent loses the main-only tools", {{"Agent", "AskUserQuestion", "Read"}, {}}, {false, false, ""},
       {"Read", "mcp__files__read"}},
      {"asynchronous loop", {{}, {}}, {false, true, ""},
       {"ToolSearch", "DeferExecuteTool", "Read", "Write", "Edit", "Glob", "Grep", "Skill", "Bash", "WebFetch",
        "WebSearch", "mcp__files__read"}},
      {"wildcard beside a name is no wildcard", {{"*", "Read"}, {}}, {true, false, ""},
       {"Read", "mcp__files__read"}},
      {"denied names", {{"*"}, {"Bash", "Write", "mcp__files__read"}}, {true, false, ""},
       {"ToolSearch", "DeferExecuteTool", "Read", "Edit", "Glob", "Grep", "Skill", "WebFetch", "WebSearch",
        "ConversationSearch", "AskUserQuestion", "ShowCard", "Agent", "Automation", "mcp__files__read"}},
      {"names are case-sensitive", {{"read", "Grep"}, {}}, {true, false, ""}, {"Grep", "mcp__files__read"}},
      {"MCP tools ignore the allowed list", {{"Read"}, {}}, {true, true, ""}, {"Read", "mcp__files__read"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_THAT(Select(c.definition, c.context), ElementsAreArray(c.expected));
  }
}

TEST_F(ToolPoolTest, AssembleLogsAndRefreshSeesNewTools) {
  ToolPool pool = ToolPool::Assemble(registry_, {{"Read"}, {}}, {false, true, ""}, log_.logger());
  EXPECT_TRUE(log_.Contains("[debug] ToolPool assembled: 2 tools (main_thread=false, async=true, allow_all=false)"));
  registry_->RegisterExternalTool("mcp__mail__send", "", "d", Json::object(), nullptr, false, false, 50000);
  // The pool works on its own copy of the list, so a tool registered later is missing until
  // Refresh sees the new version.
  EXPECT_THAT(Names(pool), ElementsAre("Read", "mcp__files__read"));
  pool.Refresh({{"Read"}, {}}, {false, true, ""});
  EXPECT_THAT(Names(pool), ElementsAre("Read", "mcp__files__read", "mcp__mail__send"));
}

TEST(ToolPoolNullTest, NullRegistryGivesAnEmptyPool) {
  testing::LogCapture log;
  ToolPool pool = ToolPool::Assemble(nullptr, {}, {}, log.logger());
  EXPECT_THAT(log.Lines(), ElementsAre("[warning] ToolPool::Assemble called with null registry; pool is empty"));
  EXPECT_EQ(pool.RenderToolsJson(), Json::array());
  pool.Refresh({}, {});
  EXPECT_TRUE(pool.tools.empty());
  EXPECT_NO_THROW(ToolPool::Assemble(nullptr, {}, {}, nullptr));
}

TEST_F(ToolPoolTest, RenderingFollowsTheRegistryAcrossRefreshes) {
  const Json parameters = {{"type", "object"}, {"properties", {{"file_path", {{"type", "string"}}}}}};
  registry_->register_tool("Read", "Reads a file", parameters, nullptr, false, false, -1);
  ToolPool pool = ToolPool::Assemble(registry_, {{"Read"}, {}}, {}, nullptr);
  // Returns a copy, because the array it comes from is discarded when a Refresh rebuilds the pool.
  auto read = [&] {
    for (const auto& tool : pool.RenderToolsJson()) {
      if (tool["function"]["name"] == "Read") return tool;
    }
    return Json();
  };
  Json expected_parameters = parameters;
  expected_parameters["$schema"] = kDraft07;
  EXPECT_EQ(read(),
            Json({{"type", "function"},
                  {"function", {{"name", "Read"}, {"description", "Reads a file"}, {"parameters", expected_parameters}}}}));

  // Here the description alone changes; the later step brings back the old text with other
  // parameters. A cache keyed by name, or by name and description, would return a stale rendering.
  registry_->register_tool("Read", "Reads a file, newly described", parameters, nullptr);
  pool.Refresh({{"Read"}, {}}, {});
  EXPECT_EQ(read()["function"]["description"], "Reads a file, newly described");

  registry_->register_tool("Read", "Reads a file", {{"type", "object"}}, nullptr);
  pool.Refresh({{"Read"}, {}}, {});
  EXPECT_EQ(read()["function"]["parameters"], Json({{"type", "object"}, {"$schema", kDraft07}}));
}

TEST_F(ToolPoolTest, ToolSearchDescriptionInThePoolTracksDeferredTools) {
  // The fixture's registry already holds a deferred tool, so (none) could not be expected from it.
  registry_ = std::make_shared<ToolRegistry>(log_.logger(), "/base", nullptr, "");
  RegisterDeferTools(*registry_);
  ToolPool pool = ToolPool::Assemble(registry_, {{"ToolSearch"}, {}}, {}, nullptr);
  auto description = [&] { return pool.RenderToolsJson()[0]["function"]["description"].get<std::string>(); };
  EXPECT_THAT(description(), ::testing::HasSubstr("(none)\n"));
  // The new tool stays out of the pool itself but changes ToolSearch's description, so the
  // registry's version must move; otherwise Refresh would return early and the text would still
  // say (none).
  registry_->RegisterExternalTool("mcp__img__gen", "", "Makes images", Json::object(), nullptr, false, true, 50000);
  pool.Refresh({{"ToolSearch"}, {}}, {});
  EXPECT_THAT(description(), ::testing::HasSubstr("mcp__img__gen: Makes images\n"));
}

// Each round of a turn refreshes and renders the pool; nothing is made again until something it depends on changed.
TEST_F(ToolPoolTest, SelectionAndRenderingAreKeptUntilTheToolsOrTheListsChange) {
  const ToolPoolDefinition reads{{"Read", "mcp__files__read", "mcp__new__tool"}, {}};
  ToolPool pool = ToolPool::Assemble(registry_, reads, {}, nullptr);
  const Json* rendered = &pool.RenderToolsJson();
  const Json first = *rendered;
  ASSERT_EQ(first.size(), 2u);

  // Refresh takes a new version as a change, so a lookup that raised it would force a rebuild on
  // the next round.
  const uint64_t version = registry_->schemas_version();
  EXPECT_EQ(registry_->GetToolDefinition("Read").schema->name, "Read");
  EXPECT_EQ(registry_->schemas_version(), version) << "looking up changes nothing";
  pool.Refresh(reads, {});
  EXPECT_EQ(&pool.RenderToolsJson(), rendered);
  EXPECT_EQ(pool.RenderToolsJson(), first);

  struct Step {
    const char* name;
    std::function<void()> change;
    ToolPoolDefinition definition;
    ToolPoolContext context;
    std::vector<std::string> expected;
  };
  // Each step starts from the registry and pool the one before left. The first three change the
  // registry, the last two only what Refresh is given, so both kinds of change must trigger a
  // rebuild. In the last, the background set without Bash leaves ten built-in tools, plus the MCP
  // tool.
  const std::vector<Step> steps = {
      {"a tool registered",
       [&] { registry_->RegisterExternalTool("mcp__new__tool", "", "new", Json::object(), nullptr, false, false, 1); },
       reads, {}, {"Read", "mcp__files__read", "mcp__new__tool"}},
      {"a tool described anew",
       [&] { registry_->register_tool("Read", "Reads, described anew", {{"type", "object"}}, nullptr); },
       reads, {}, {"mcp__files__read", "mcp__new__tool", "Read"}},
      {"tools removed", [&] { registry_->UnregisterToolsByPrefix("mcp__new__"); }, reads, {},
       {"mcp__files__read", "Read"}},
      {"other lists", [] {}, {{"Read", "Glob"}, {}}, {}, {"Glob", "mcp__files__read", "Read"}},
      {"another context", [] {}, {{"*"}, {"Bash"}}, {false, true, ""},
       {"Glob", "Grep", "WebFetch", "WebSearch", "Skill", "ToolSearch", "DeferExecuteTool", "Write", "Edit",
        "mcp__files__read", "Read"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    pool.Refresh(step.definition, step.context);
    std::vector<std::string> names;
    for (const Json& tool : pool.RenderToolsJson()) names.push_back(tool["function"]["name"]);
    // The rendered array must list the pool's tools in the same order; which order that is after a
    // re-registration is left open by the unordered match below.
    EXPECT_THAT(names, ElementsAreArray(Names(pool)));
    EXPECT_THAT(Names(pool), ::testing::UnorderedElementsAreArray(step.expected));
  }
  const Json& tools = pool.RenderToolsJson();
  const auto read = std::find_if(tools.begin(), tools.end(), [](const Json& tool) {
    return tool["function"]["name"] == "Read";
  });
  ASSERT_NE(read, tools.end());
  EXPECT_EQ((*read)["function"]["description"], "Reads, described anew");
}

TEST(ToolSchemaCacheTest, RendersOnceAndKeepsTheObject) {
  ToolSchemaCache cache;
  // Only name, description and parameters reach the rendering; the title, the flags and the number
  // do not, and the tool's own $schema is overwritten.
  const ToolRegistry::ToolSchema schema{"T", "title", "d", {{"$schema", "other"}, {"type", "object"}}, true, true, 7};
  const Json& first = cache.GetOrRender(schema);
  const Json& second = cache.GetOrRender(schema);
  EXPECT_EQ(&first, &second);
  // Objects in nlohmann::json sort their keys by default, which is what makes the exact text
  // predictable.
  EXPECT_EQ(first.dump(),
            R"({"function":{"description":"d","name":"T","parameters":{"$schema":")" + std::string(kDraft07) +
                R"(","type":"object"}},"type":"function"})");

  // The same name with other parameters must give an entry of its own, without moving or dropping
  // the first, since callers may hold references to it.
  ToolRegistry::ToolSchema changed = schema;
  changed.parameters = {{"type", "object"}, {"required", {"x"}}};
  EXPECT_NE(&cache.GetOrRender(changed), &first);
  EXPECT_EQ(&cache.GetOrRender(schema), &first) << "the older rendering stays";

  // Moving the cache must not relocate its entries either; a pool carries its cache along when it
  // is moved.
  ToolSchemaCache moved = std::move(cache);
  EXPECT_EQ(&moved.GetOrRender(schema), &first);
}

TEST(ToolSchemaCacheTest, NullAndNonObjectParameters) {
  ToolSchemaCache cache;
  // Null parameters are taken as an empty object, which then holds $schema alone.
  EXPECT_EQ(cache.GetOrRender({"N", "", "d", nullptr})["function"]["parameters"], Json({{"$schema", kDraft07}}));
  EXPECT_THROW(cache.GetOrRender({"A", "", "d", Json::array()}), nlohmann::json::type_error);
  // The second call shows that a failed rendering leaves no entry behind that would be returned in
  // place of the error.
  EXPECT_THROW(cache.GetOrRender({"A", "", "d", Json::array()}), nlohmann::json::type_error);
}

}  // namespace
}  // namespace borvik
