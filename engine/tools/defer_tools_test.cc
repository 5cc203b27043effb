/*
 * Tests both deferred-tool handlers against a real registry, and the query score on its own. The
 * fixture registers the two tools first and each test then adds deferred tools whose handlers echo
 * their name and arguments. Calls go either through ExecuteTool, where schema checks apply, or
 * straight to a handler when the arguments would be refused there. Many expectations compare whole
 * report texts or exact score sums, so a change of wording or weights has to be made here as well.
 */
#include "tools/defer_tools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/log_capture.h"
#include "tools/builtin_tools.h"
#include "tools/tool_registry.h"

namespace borvik {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using Json = nlohmann::json;
using ToolContext = ToolRegistry::ToolContext;

// Lists no required property, so the test of parameter validation registers a stricter schema of
// its own.
const Json kPromptSchema = Json::parse(R"({"properties":{"prompt":{"type":"string"}},"type":"object"})");

// Rebuilds the block that append_tool_details writes, including the leading newline and the
// two-space JSON indent.
std::string Details(const std::string& name, const std::string& description, const Json& parameters,
                    const std::string& title = "") {
  std::string out = "\n## " + name + "\n";
  if (!title.empty()) out += "Title: " + title + "\n";
  return out + description + "\n\nParameters:\n```json\n" + parameters.dump(2) + "\n```\n";
}

class DeferToolsTest : public ::testing::Test {
 protected:
  // Registers the tools while nothing is deferred yet, so the searches below pass only if the
  // handler reads the registry at call time.
  DeferToolsTest() : registry_(log_.logger(), "/base", nullptr, "") { RegisterDeferTools(registry_); }

  void AddDeferred(const std::string& name, const std::string& description, const Json& parameters = kPromptSchema,
                   const std::string& title = "") {
    // The registry takes the title before the description, the reverse of this helper, where the
    // title comes last so that it can be left out.
    registry_.RegisterExternalTool(name, title, description, parameters,
                                   [name](const ToolContext&, const Json& args) {
                                     // The echo shows which registered tool ran and what it
                                     // received, whatever spelling the caller used.
                                     return ToolRegistry::ToolResult{
                                         ToolResultContent{TextBlock{name + " got " + args.dump()}}};
                                   },
                                   false, true, 50000);
  }

  std::string Search(const Json& args) {
    const auto result = registry_.ExecuteTool({}, "ToolSearch", args);
    // ASSERT macros need a function returning void, so this only records the failure; at(0) then
    // throws if there is no content.
    EXPECT_EQ(result.content.size(), 1u);
    return std::get<TextBlock>(result.content.at(0)).text;
  }

  // The handler directly, past the schema's own limits.
  std::string SearchUnchecked(const Json& args) {
    // Used without a check because the constructor has already registered ToolSearch.
    const auto found = registry_.GetToolDefinition("ToolSearch");
    return std::get<TextBlock>((*found.handler)({}, args).content.at(0)).text;
  }

  // Must be declared before the registry, whose initializer takes this object's logger; members
  // are built in order of declaration and destroyed in reverse.
  testing::LogCapture log_;
  ToolRegistry registry_;
};

TEST_F(DeferToolsTest, DescriptionListsDeferredTools) {
  const std::string empty = BuildToolSearchDescription(registry_);
  EXPECT_THAT(empty, StartsWith("Load tool schemas before invoking deferred tools.\n"));
  EXPECT_TRUE(empty.ends_with("\n<available_deferred_tools>\n(none)\n</available_deferred_tools>\n"));

  AddDeferred("ImageGen", "Generate an image");
  AddDeferred("mcp__cal__add", "Add an event", kPromptSchema, "Calendar");
  // Must not show up in the list. It is never run, so a null handler will do.
  registry_.register_tool("Visible", "not deferred", Json::object(), nullptr);
  EXPECT_TRUE(BuildToolSearchDescription(registry_).ends_with(
      "<available_deferred_tools>\nImageGen: Generate an image\nmcp__cal__add (Calendar): Add an event\n"
      "</available_deferred_tools>\n"));
}

TEST_F(DeferToolsTest, SearchWithoutDeferredToolsFindsNothing) {
  // Full equality pins that the report follows the echoed arguments without a separator and ends
  // in a newline even when nothing is found.
  EXPECT_EQ(Search({{"queries", {"image"}}}), R"({"queries":["image"]})"
                                              "Found 0 tool(s) with full details and 0 additional candidate(s).\n");
}

TEST_F(DeferToolsTest, SearchReportStartsWithTheArgumentsAndListsDetails) {
  AddDeferred("ImageGen", "Generate an image");
  EXPECT_EQ(Search({{"queries", {"image"}}}),
            R"({"queries":["image"]})"
            "Found 1 tool(s) with full details and 0 additional candidate(s).\n" +
                Details("ImageGen", "Generate an image", kPromptSchema));
}

struct ScoreCase {
  const char* label;
  std::string query;
  ToolRegistry::ToolSchema schema;
  int32_t expected;
};

// Each sum names the bonuses in the order whole query in all text, in name or title, then per term
// in name, in all text and as a prefix. A lone 8 is the one-edit match on the name.
TEST(ToolSearchScoreTest, QueryScores) {
  const ToolRegistry::ToolSchema image{"ImageGen", "", "Generate an image", kPromptSchema, false, true};
  // The short name cannot contribute, so "maker" scores through the title and the joined text: 100
  // + 120 + 25 + 10 = 255.
  const ToolRegistry::ToolSchema titled{"Pm", "Picture maker", "", Json::object(), false, true};
  // All twelve bytes are 0x80 or above and so form one term. The query is its last six bytes:
  // found inside the term, but not at its start, hence no prefix bonus.
  const ToolRegistry::ToolSchema contract{"Review", "", "\xE5\xAE\xA1\xE9\x98\x85\xE5\x90\x88\xE5\x90\x8C",
                                          Json::object(), false, true};
  // "imgx" is long enough for the fuzzy test but four bytes shorter than "imagegen", so it stays
  // at 0.
  const ScoreCase cases[] = {
      {"whole query in the name", "image", image, 100 + 150 + 60 + 25 + 10},
      {"case and blanks ignored", "  IMAGE ", image, 345},
      {"two terms, one matching", "image generation", image, 60 + 25 + 10},
      {"misspelt name by deletion", "imagegn", image, 8},
      {"misspelt name by substitution", "imagegem", image, 8},
      {"misspelt name by insertion", "imagegenx", image, 8},
      {"too far for fuzzy", "imgx", image, 0},
      {"prefix of a description word", "genera", image, 100 + 25 + 10},
      {"parameter schema searched", "prompt", image, 100 + 25 + 10},
      {"blank query", "   ", image, 0},
      {"title match", "maker", titled, 100 + 120 + 25 + 10},
      {"non-ASCII stays inside a term", "\xE5\x90\x88\xE5\x90\x8C", contract, 100 + 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ToolSearchQueryScore(c.query, c.schema), c.expected);
  }
}

TEST_F(DeferToolsTest, ScoresOrderTheHits) {
  // For "image" the totals are Zimage 473, ImageGen 345, Photo 135 and Other 0. Zimage leads
  // because its title matches and its name is also one edit away from the query.
  AddDeferred("ImageGen", "Generate an image");
  AddDeferred("Photo", "Edit an image", Json::object());
  AddDeferred("Zimage", "", Json::object(), "image");
  AddDeferred("Other", "Nothing related", Json::object());
  const std::string report = Search({{"queries", {"image"}}, {"top_k", 1}});
  EXPECT_THAT(report, HasSubstr("Found 1 tool(s) with full details and 2 additional candidate(s).\n\n## Zimage\n"));
  EXPECT_THAT(report, HasSubstr("Additional candidates (use ToolSearch with \"tool_names\" to get full details):\n"
                                "- ImageGen: Generate an image\n- Photo: Edit an image\n"));
  EXPECT_THAT(report, ::testing::Not(HasSubstr("Other")));
  // The fuzzy bonus of 8 alone is enough to make a tool a hit.
  EXPECT_THAT(Search({{"queries", {"imagegn"}}}), HasSubstr("Found 1 tool(s) with full details and 0 additional"));
  // Queries made up of blanks are trimmed to nothing and score 0, so they do not list every tool.
  EXPECT_THAT(Search({{"queries", {" ", "\t"}}}), HasSubstr("Found 0 tool(s) with full details and 0 additional"));
}

TEST_F(DeferToolsTest, EqualScoresSortByNameBytes) {
  // The word occurs only in the shared description, giving each tool 100 + 25 + 10 = 135, so the
  // name alone decides the order.
  for (const char* name : {"beta", "Zeta", "alpha", "Alpha"}) AddDeferred(name, "same text", Json::object());
  // A top_k of 0 violates the schema's exclusive minimum, hence the direct call; the handler
  // raises it to 1.
  const std::string report = SearchUnchecked({{"queries", {"same"}}, {"top_k", 0}});
  EXPECT_THAT(report, HasSubstr("Found 1 tool(s) with full details and 3 additional candidate(s).\n\n## Alpha\n"));
  EXPECT_THAT(report, HasSubstr("- Zeta: same text\n- alpha: same text\n- beta: same text\n"));
}

TEST_F(DeferToolsTest, TopKIsClamped) {
  // All 25 tools match, so the two counts in each row below add up to 25.
  for (int i = 0; i < 25; ++i) AddDeferred("tool" + std::to_string(100 + i), "shared words", Json::object());
  // A null top_k stands for leaving the argument out, which selects the default of 3.
  struct Case {
    Json top_k;
    std::string counts;
  } cases[] = {
      {nullptr, "Found 3 tool(s) with full details and 22 additional candidate(s).\n"},
      {0, "Found 1 tool(s) with full details and 24 additional candidate(s).\n"},
      {-4, "Found 1 tool(s) with full details and 24 additional candidate(s).\n"},
      {2, "Found 2 tool(s) with full details and 23 additional candidate(s).\n"},
      {50, "Found 20 tool(s) with full details and 5 additional candidate(s).\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.top_k.dump());
    Json args = {{"queries", {"shared"}}};
    // Null is not passed on, because the handler would throw when reading it as a number.
    if (!c.top_k.is_null()) args["top_k"] = c.top_k;
    EXPECT_THAT(SearchUnchecked(args), HasSubstr(c.counts));
  }
}

TEST_F(DeferToolsTest, CandidateDescriptionsAreShortenedAtCharacterBoundaries) {
  // The loop stops at 67 characters, or 201 bytes, well past the limit of 96.
  std::string chinese;
  while (chinese.size() < 200) chinese += "\xE4\xB8\xAD";  // 3-byte character
  const std::string exact(96, 'd');
  // Has the word in its name as well, so it takes the single detailed place and leaves the other
  // four as candidates.
  AddDeferred("match_top", "first", Json::object());
  AddDeferred("a_first", "match " + std::string(10, 'x'), Json::object());
  AddDeferred("b_long", "match: " + chinese, Json::object());
  // Five bytes of "match" plus 91 more make exactly 96, the longest description that is still
  // shown whole.
  AddDeferred("c_exact", "match" + exact.substr(5), Json::object());
  AddDeferred("d_titled", "", Json::object(), "Titled match");
  const std::string report = Search({{"queries", {"match"}}, {"top_k", 1}});
  // After the 7 bytes of "match: " the cut leaves room for 86; 28 characters take 84 of them, and
  // the two bytes left over are dropped.
  const std::string cut = "match: " + chinese.substr(0, 84);  // 93 bytes would end inside the 29th character
  EXPECT_THAT(report, HasSubstr("- b_long: " + cut + "...\n"));
  EXPECT_THAT(report, HasSubstr("- c_exact: match" + exact.substr(5) + "\n"));
  // Without a description the line has no colon either.
  EXPECT_THAT(report, HasSubstr("- d_titled (Titled match)\n"));
}

TEST_F(DeferToolsTest, ExactLookupReportsFoundAndMissingNames) {
  AddDeferred("ImageGen", "Generate an image");
  AddDeferred("mcp__cal__add", "Add an event", Json::object(), "Calendar");
  // Covers a repeated name, a wrong case, an unknown name and a number; the number would not pass
  // the schema, so the handler is called directly.
  const Json args = {{"tool_names", {"ImageGen", "Read", "imagegen", 5, "mcp__cal__add", "ImageGen"}}};
  // ImageGen is counted and printed twice, which makes three found, and the 5 is not reported at
  // all.
  EXPECT_EQ(SearchUnchecked(args), args.dump() + "Found 3 tool(s) with full details.\nNot found:\n- Read\n- imagegen\n" +
                              Details("ImageGen", "Generate an image", kPromptSchema) +
                              Details("mcp__cal__add", "Add an event", Json::object(), "Calendar") +
                              Details("ImageGen", "Generate an image", kPromptSchema));
}

TEST_F(DeferToolsTest, EmptyOrMalformedToolNamesFallBackToSearch) {
  AddDeferred("ImageGen", "Generate an image");
  EXPECT_THAT(Search({{"tool_names", Json::array()}, {"queries", {"image"}}}),
              HasSubstr("Found 1 tool(s) with full details and 0 additional candidate(s).\n"));
  EXPECT_THAT(SearchUnchecked({{"tool_names", "ImageGen"}, {"queries", {"image"}}}),
              HasSubstr("Found 1 tool(s) with full details and 0 additional candidate(s).\n"));
  // An array without any string is still an exact lookup: its report ends at "details.", where a
  // search would go on to count candidates.
  EXPECT_THAT(SearchUnchecked({{"tool_names", {1, 2}}}), HasSubstr("Found 0 tool(s) with full details."));
}

TEST_F(DeferToolsTest, DeferExecuteToolRunsDeferredToolsOnly) {
  AddDeferred("ImageGen", "Generate an image",
              Json::parse(R"({"type":"object","required":["prompt"],"properties":{"prompt":{"type":"string"}}})"));
  // The handler checks toolName before params, so a row that breaks the first must expect that
  // message. The last row also shows that the error carries the registered spelling, not the
  // caller's.
  struct Case {
    const char* label;
    Json args;
    std::string error;
  } cases[] = {
      {"arguments not an object", Json::array(), "Missing required parameter: toolName"},
      {"name not a string", {{"toolName", 3}, {"params", Json::object()}}, "Missing required parameter: toolName"},
      {"params missing", {{"toolName", "ImageGen"}}, "Missing required object parameter: params"},
      {"params an array", {{"toolName", "ImageGen"}, {"params", Json::array()}},
       "Missing required object parameter: params"},
      {"unknown tool", {{"toolName", "Nope"}, {"params", Json::object()}}, "Deferred tool not found: Nope"},
      {"built-in tool", {{"toolName", "toolsearch"}, {"params", Json::object()}}, "Tool is not deferred: ToolSearch"},
  };
  // Copied out because the lookup result is a temporary. Calling it directly lets malformed
  // arguments reach the handler's own checks.
  const auto handler = *registry_.GetToolDefinition("DeferExecuteTool").handler;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      handler({}, c.args);
      // Does not end the test, so the remaining rows still run.
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), c.error);
    }
  }

  // The outer arguments are well formed here, so the error comes from checking params against the
  // target's schema.
  try {
    registry_.ExecuteTool({}, "DeferExecuteTool", {{"toolName", "ImageGen"}, {"params", Json::object()}});
    ADD_FAILURE() << "invalid params accepted";
  } catch (const std::runtime_error& error) {
    EXPECT_THAT(error.what(), StartsWith("InputValidationError: params.prompt is required. Expected schema: "));
  }

  // The name is given in small letters, and the echo proves that the tool registered as ImageGen
  // was run.
  const auto result =
      registry_.ExecuteTool({}, "DeferExecuteTool", {{"toolName", "imagegen"}, {"params", {{"prompt", "cat"}}}});
  EXPECT_EQ(std::get<TextBlock>(result.content.at(0)).text, R"(ImageGen got {"prompt":"cat"})");
}

TEST_F(DeferToolsTest, DeferredToolsCannotBeCalledDirectly) {
  AddDeferred("ImageGen", "Generate an image");
  try {
    // The arguments fit the tool's schema, so being deferred is the only reason for the refusal.
    registry_.ExecuteTool({}, "ImageGen", {{"prompt", "cat"}});
    FAIL() << "deferred tool ran directly";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(),
                 "InputValidationError: Tool is deferred and must be invoked via DeferExecuteTool: ImageGen");
  }
}

TEST_F(DeferToolsTest, RegisteredSchemasMatchTheirContract) {
  const auto search = registry_.GetToolDefinition("ToolSearch").schema;
  const auto execute = registry_.GetToolDefinition("DeferExecuteTool").schema;
  ASSERT_TRUE(search && execute);
  EXPECT_EQ(search->parameters["additionalProperties"], false);
  EXPECT_EQ(search->parameters["properties"]["top_k"]["maximum"], 20);
  // Either list alone makes a valid search, so nothing may become mandatory.
  EXPECT_FALSE(search->parameters.contains("required"));
  EXPECT_THAT(search->parameters["properties"]["tool_names"]["description"].get<std::string>(),
              HasSubstr("Do NOT use partial names, descriptions, or keywords."));
  EXPECT_EQ(execute->parameters["required"], Json({"toolName", "params"}));
  EXPECT_THAT(execute->description, StartsWith("Execute a deferred tool by name. Use this to invoke tools discovered "
                                               "via ToolSearch without needing them in the active tools list."));
  // Both tools must stay directly callable, since they are the way to the deferred ones.
  for (const auto* schema : {&*search, &*execute}) {
    EXPECT_FALSE(schema->deferred);
    EXPECT_FALSE(schema->user_response);
    EXPECT_EQ(schema->result_size_limit, 50000);
  }
}

}  // namespace
}  // namespace borvik
