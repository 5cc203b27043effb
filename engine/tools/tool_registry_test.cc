/*
 * Checks the registry through its public methods: order and replacement of tools, lookup, external
 * batches, removal, and the cleaning and budgets of MCP instructions. Tools are registered with
 * handlers that answer a fixed text, so the text that comes back shows which registration won.
 * GoogleTest builds the fixture anew for each test, with a registry that logs into a capture, and
 * several tests examine those lines as well. The instruction tests are tables of inputs whose
 * sizes sit right at the limits, so their numbers have to change along with the registry's
 * constants.
 */
#include "tools/tool_registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "tools/builtin_tools.h"

namespace borvik {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Json = nlohmann::json;

// The handler ignores its context and arguments and owns a copy of the text, so it can outlive the
// caller's string.
ToolRegistry::ToolHandler Replying(std::string text) {
  return [text](const ToolRegistry::ToolContext&, const Json&) {
    return ToolRegistry::ToolResult{ToolResultContent{TextBlock{text}}};
  };
}

std::string FirstText(const ToolRegistry::ToolResult& result) {
  // `at` throws when there is no content and `std::get` when the first block is not text, so an
  // unexpected result fails the test.
  return std::get<TextBlock>(result.content.at(0)).text;
}

// Keeps the order of the schemas, so that ElementsAre checks the registration order too.
std::vector<std::string> Names(const std::vector<ToolRegistry::ToolSchema>& schemas) {
  std::vector<std::string> names;
  for (const auto& s : schemas) names.push_back(s.name);
  return names;
}

class ToolRegistryTest : public ::testing::Test {
 protected:
  // The null skill listing is relied on by the skill catalog test below.
  ToolRegistryTest() : registry_(log_.logger(), "/base", nullptr, "engine-id") {}

  // Declared before `registry_`, whose construction uses its logger; it is therefore also
  // destroyed after it.
  testing::LogCapture log_;
  ToolRegistry registry_;
};

TEST_F(ToolRegistryTest, ConstructionLogs) { EXPECT_TRUE(log_.Contains("[info] ToolRegistry initialized")); }

TEST_F(ToolRegistryTest, RegisteringAgainReplacesAndMovesToTheEnd) {
  // The limit of -1 differs from the default, so finding 50000 later shows that the whole schema
  // was replaced and not just its description.
  registry_.register_tool("Read", "first", Json::object(), Replying("one"), false, false, -1);
  registry_.register_tool("Glob", "glob", Json::object(), Replying("glob"));
  registry_.register_tool("Read", "second", Json::object(), Replying("two"));

  const auto schemas = registry_.GetToolSchemas();
  EXPECT_THAT(Names(schemas), ElementsAre("Glob", "Read"));
  EXPECT_EQ(schemas[1].description, "second");
  EXPECT_EQ(schemas[1].result_size_limit, 50000);
  EXPECT_EQ(FirstText(registry_.ExecuteTool({}, "Read", Json::object())), "two");
}

TEST_F(ToolRegistryTest, LookupIgnoresAsciiCase) {
  registry_.register_tool("Read", "d", Json::object(), Replying("read"));
  // "Read" is found through the index, the other two by walking the list; all of them report the
  // spelling that was registered.
  for (const char* name : {"read", "READ", "Read"}) {
    SCOPED_TRACE(name);
    const auto found = registry_.GetToolDefinition(name);
    ASSERT_TRUE(found.schema.has_value());
    ASSERT_TRUE(found.handler.has_value());
    EXPECT_EQ(found.schema->name, "Read");
  }
  // Differs by a letter and not by case, so both members of the result stay empty.
  const auto missing = registry_.GetToolDefinition("Reed");
  EXPECT_FALSE(missing.schema.has_value());
  EXPECT_FALSE(missing.handler.has_value());
}

// A batch lands as the same tools registered one by one would: in its order, each replaced name moved to the end,
// the later of two entries of one name kept, every tool external.
TEST_F(ToolRegistryTest, ABatchOfExternalToolsIsRegisteredAsOneByOne) {
  // The list before the batch is Read, mcp__a__x, Glob. The batch will replace the first two, one
  // of them built in, and leave Glob where it is.
  registry_.register_tool("Read", "d", Json::object(), Replying("read"));
  registry_.RegisterExternalTool("mcp__a__x", "", "old x", Json::object(), Replying("old x"), false, false, 50000);
  registry_.register_tool("Glob", "d", Json::object(), Replying("glob"));
  const uint64_t before = registry_.schemas_version();
  ToolRegistry::ExternalToolBatch batch;
  const auto add = [&](const std::string& name, const std::string& description, bool deferred) {
    batch.Add(ToolRegistry::ToolSchema{name, "T", description, Json::object(), false, deferred},
              Replying(description));
  };
  add("mcp__a__y", "y", false);
  add("mcp__a__x", "new x", false);
  // Replaced inside the batch by the second z below, before the registry sees either of them.
  add("mcp__a__z", "first z", true);
  add("Read", "read from a service", false);
  add("mcp__a__z", "second z", true);
  // Five were added, two of them under the same name.
  EXPECT_EQ(batch.size(), 4u);
  registry_.RegisterExternalTools(batch);

  EXPECT_NE(registry_.schemas_version(), before);
  // Three registered and four in the batch, less the two replaced names.
  EXPECT_EQ(registry_.tool_count(), 5u);
  // Glob kept its node and now comes first; the batch follows in its own order. The fifth tool,
  // mcp__a__z, is deferred and is listed by the next check.
  EXPECT_THAT(Names(registry_.GetToolSchemas()), ElementsAre("Glob", "mcp__a__y", "mcp__a__x", "Read"));
  EXPECT_THAT(Names(registry_.GetDeferredToolSchemas()), ElementsAre("mcp__a__z"));
  // Calls the handler directly, without ExecuteTool and its checks.
  const auto answer = [&](const std::string& name) {
    return FirstText((*registry_.GetToolDefinition(name).handler)({}, Json::object()));
  };
  EXPECT_EQ(answer("mcp__a__x"), "new x");
  EXPECT_EQ(answer("mcp__a__z"), "second z");
  // No tool has this exact name, so the walk ignoring case finds Read, which is now the batch's
  // entry.
  EXPECT_EQ(answer("READ"), "read from a service");
  // Read was registered as a built-in tool at first; the entry that replaced it carries the
  // external mark.
  for (const char* name : {"mcp__a__x", "mcp__a__y", "mcp__a__z", "Read"}) EXPECT_TRUE(registry_.IsExternalTool(name));
  EXPECT_FALSE(registry_.IsExternalTool("Glob"));
  EXPECT_FALSE(log_.Contains("Registered external tool: mcp__a__y")) << "the caller reports a batch";

  // The unknown name is passed over and not counted. One of the two removed tools is deferred, so
  // both listings below get shorter.
  EXPECT_EQ(registry_.UnregisterTools({"mcp__a__x", "mcp__a__z", "missing"}), 2u);
  EXPECT_THAT(Names(registry_.GetToolSchemas()), ElementsAre("Glob", "mcp__a__y", "Read"));
  EXPECT_TRUE(registry_.GetDeferredToolSchemas().empty());
  ToolRegistry::ExternalToolBatch empty;
  // An empty batch returns at once and leaves the three remaining tools alone.
  registry_.RegisterExternalTools(empty);
  EXPECT_EQ(registry_.tool_count(), 3u);
}

// Names the model writes in another case still find their tool; a name registered in exactly that case wins.
TEST_F(ToolRegistryTest, ExactNamesWinOverNamesInAnotherCase) {
  // The index tells case apart, so these are two tools and the second does not replace the first.
  registry_.register_tool("read", "d", Json::object(), Replying("lower"));
  registry_.register_tool("Read", "d", Json::object(), Replying("capital"));
  const auto answer = [&](const std::string& name) {
    const auto found = registry_.GetToolDefinition(name);
    return found.handler ? FirstText((*found.handler)({}, Json::object())) : "none";
  };
  EXPECT_EQ(answer("Read"), "capital");
  EXPECT_EQ(answer("read"), "lower");
  EXPECT_EQ(answer("READ"), "lower") << "the first registered";
  EXPECT_EQ(answer("Reed"), "none");
}

TEST_F(ToolRegistryTest, LookupCopiesSurviveRemoval) {
  registry_.RegisterExternalTool("mcp__files__read", "Read a file", "d", Json::object(), Replying("still here"),
                                 false, false, 50000);
  // Looked up before the removal: the result holds copies of handler and schema, not references
  // into the registry.
  const auto found = registry_.GetToolDefinition("mcp__files__read");
  registry_.UnregisterToolsByPrefix("mcp__files__");
  ASSERT_TRUE(found.handler.has_value());
  EXPECT_EQ(FirstText((*found.handler)({}, Json::object())), "still here");
  EXPECT_EQ(found.schema->title, "Read a file");
}

TEST_F(ToolRegistryTest, ExternalToolsAreMarkedLoggedAndRemovedByPrefix) {
  registry_.register_tool("Read", "d", Json::object(), Replying("r"));
  registry_.RegisterExternalTool("mcp__files__list", "List", "d", Json::object(), Replying("l"), false, true,
                                 50000);
  registry_.RegisterExternalTool("mcp__files__stat", "", "d", Json::object(), Replying("s"), false, false, 50000);
  // Shares the letters "mcp__files" with the others, but goes on with "ystem" where the prefix has
  // "__", so it must survive the removal.
  registry_.RegisterExternalTool("mcp__filesystem__x", "", "d", Json::object(), Replying("x"), false, false, 50000);
  EXPECT_TRUE(log_.Contains(
      "[info] Registered external tool: mcp__files__list title='List' (user_response=false, deferred=true)"));
  EXPECT_TRUE(registry_.IsExternalTool("mcp__files__stat"));
  EXPECT_FALSE(registry_.IsExternalTool("Read"));

  // Takes the deferred tool along with the immediate one.
  EXPECT_EQ(registry_.UnregisterToolsByPrefix("mcp__files__"), 2u);
  EXPECT_TRUE(log_.Contains("[info] Unregistered 2 tools with prefix 'mcp__files__'"));
  EXPECT_FALSE(registry_.GetToolDefinition("mcp__files__list").schema.has_value());
  EXPECT_FALSE(registry_.IsExternalTool("mcp__files__stat"));
  EXPECT_THAT(Names(registry_.GetToolSchemas()), ElementsAre("Read", "mcp__filesystem__x"));
  EXPECT_TRUE(registry_.GetDeferredToolSchemas().empty());

  // Dropping the earlier lines lets the check below cover just the two calls that remove nothing.
  log_.Clear();
  // The same prefix again finds nothing, and an empty one is refused although every name starts
  // with it.
  EXPECT_EQ(registry_.UnregisterToolsByPrefix("mcp__files__"), 0u);
  EXPECT_EQ(registry_.UnregisterToolsByPrefix(""), 0u);
  EXPECT_TRUE(log_.Lines().empty());
  EXPECT_EQ(registry_.GetToolSchemas().size(), 2u);
}

TEST_F(ToolRegistryTest, RegisteringABuiltInOverAnExternalNameClearsTheMark) {
  registry_.RegisterExternalTool("Thing", "T", "d", Json::object(), Replying("x"), false, false, 50000);
  // Replacing swaps the whole entry, so neither the external mark nor the title of the earlier one
  // carries over.
  registry_.register_tool("Thing", "d", Json::object(), Replying("y"));
  EXPECT_FALSE(registry_.IsExternalTool("Thing"));
  EXPECT_EQ(registry_.GetToolDefinition("Thing").schema->title, "");
}

TEST_F(ToolRegistryTest, DeferredAndImmediateToolsAreListedApartInRegistrationOrder) {
  // Both kinds are registered alternately, so each listing has to skip entries and still keep
  // their order.
  registry_.register_tool("A", "d", Json::object(), Replying("a"), false, true);
  registry_.register_tool("B", "d", Json::object(), Replying("b"));
  registry_.register_tool("C", "d", Json::object(), Replying("c"), false, true);
  registry_.register_tool("D", "d", Json::object(), Replying("d"));
  EXPECT_THAT(Names(registry_.GetToolSchemas()), ElementsAre("B", "D"));
  EXPECT_THAT(Names(registry_.GetDeferredToolSchemas()), ElementsAre("A", "C"));
}

TEST_F(ToolRegistryTest, ToolSearchDescriptionFollowsTheDeferredTools) {
  RegisterDeferTools(registry_);
  // Fetches the schemas anew on each call, which is when the registry renders the description; a
  // copy kept from an earlier call would not change.
  auto description = [&] {
    for (const auto& s : registry_.GetToolSchemas()) {
      if (s.name == "ToolSearch") return s.description;
    }
    return std::string("missing");
  };
  EXPECT_THAT(description(), HasSubstr("<available_deferred_tools>\n(none)\n</available_deferred_tools>\n"));
  registry_.RegisterExternalTool("mcp__img__gen", "Image generator", "Makes images", Json::object(),
                                 Replying("x"), false, true, 50000);
  // Registering a deferred tool is enough to change the text; ToolSearch itself is not registered
  // again. The title stands in parentheses between name and description.
  EXPECT_THAT(description(), HasSubstr("\nmcp__img__gen (Image generator): Makes images\n</available_deferred_tools>"));
  registry_.UnregisterToolsByPrefix("mcp__img__");
  EXPECT_THAT(description(), HasSubstr("(none)\n"));
}

struct InstructionCase {
  const char* label;
  std::string input;
  std::string stored;  // empty: no entry
};

TEST_F(ToolRegistryTest, McpInstructionsAreCleanedTrimmedAndCapped) {
  // The UTF-8 form of one character, used to see whether a cut can split it.
  const std::string two_byte = "\xC3\xA9";
  // The first literal is broken before "d" because "\x7Fd" would be read as a single hex escape.
  // In the last case the text has 2035 + 2 + 100 = 2137 bytes, so it is cut at 2048 - 12 = 2036.
  // That falls between the two bytes of the character, and the cut moves back to 2035.
  const InstructionCase cases[] = {
      {"control bytes", std::string("a\r\nb\rc\x01\x7F" "d"), "a\nb\ncd"},
      {"tabs and line feeds stay", "x\ty\nz", "x\ty\nz"},
      {"trimmed", "  \n hello \r\n", "hello"},
      {"blank only removes", " \r\n\t ", ""},
      {"high bytes stay", "caf" + two_byte, "caf" + two_byte},
      {"long text cut", std::string(3000, 'a'), std::string(2036, 'a') + "\n[truncated]"},
      {"exactly 2048 kept", std::string(2048, 'a'), std::string(2048, 'a')},
      {"cut moves before a split character", std::string(2035, 'a') + two_byte + std::string(100, 'b'),
       std::string(2035, 'a') + "\n[truncated]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Gives each case something to overwrite, so the blank case shows that the old entry is
    // removed and not merely that none is added.
    registry_.RegisterMcpServerInstructions("srv", "previous");
    registry_.RegisterMcpServerInstructions("srv", c.input);
    const std::string snapshot = registry_.GetMcpInstructionsSnapshot().text;
    EXPECT_EQ(snapshot, c.stored.empty() ? "" : "## srv\n" + c.stored);
  }
}

TEST_F(ToolRegistryTest, EmptyServerNameChangesNothing) {
  registry_.RegisterMcpServerInstructions("", "text");
  EXPECT_EQ(registry_.GetMcpInstructionsSnapshot().text, "");
  registry_.RegisterMcpServerInstructions("a", "text");
  // Neither an empty nor an unknown name may disturb the entry of "a".
  registry_.UnregisterMcpServerInstructions("");
  registry_.UnregisterMcpServerInstructions("missing");
  EXPECT_EQ(registry_.GetMcpInstructionsSnapshot().text, "## a\ntext");
  registry_.UnregisterMcpServerInstructions("a");
  EXPECT_EQ(registry_.GetMcpInstructionsSnapshot().text, "");
}

TEST_F(ToolRegistryTest, McpSnapshotSortsServersByName) {
  // Registered out of order; by byte comparison "a" sorts before "ab", and "ab" before "b".
  registry_.RegisterMcpServerInstructions("b", "x");
  registry_.RegisterMcpServerInstructions("a", "y");
  registry_.RegisterMcpServerInstructions("ab", "z");
  EXPECT_EQ(registry_.GetMcpInstructionsSnapshot().text, "## a\ny\n\n## ab\nz\n\n## b\nx");
}

// `kept` and `cut` have the same length. Servers beyond their end are left out of the snapshot
// altogether.
struct BudgetCase {
  const char* label;
  std::vector<std::size_t> sizes;  // instruction bytes per server, servers named s0, s1, ...
  std::vector<std::size_t> kept;   // bytes of each server's text in the snapshot (before a cut mark)
  std::vector<bool> cut;           // whether that server's text ends with the cut mark
  bool trailer;
};

TEST_F(ToolRegistryTest, McpSnapshotKeepsToTheTotalBudget) {
  const std::string mark = "\n[truncated]";
  const std::string trailer = "\n\n[additional MCP server instructions truncated]";
  // Stored texts are at most 2048 bytes: longer ones are 2036 bytes plus the mark.
  const BudgetCase cases[] = {
      {"fits exactly", {2048, 2048, 2048, 2048}, {2048, 2048, 2048, 2048}, {false, false, false, false}, false},
      {"budget spent before the fifth", {2048, 2048, 2048, 2048, 10}, {2048, 2048, 2048, 2048},
       {false, false, false, false}, true},
      {"last text cut to fit", {2048, 2048, 2048, 1500, 2000}, {2048, 2048, 2048, 1500, 536},
       {false, false, false, false, true}, true},
      {"no room for a cut", {2048, 2048, 2048, 2040, 100}, {2048, 2048, 2048, 2040}, {false, false, false, false},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A registry of its own for each case, as servers from a longer earlier case would otherwise
    // still be in the snapshot.
    ToolRegistry registry(log_.logger(), "/base", nullptr, "");
    std::string expected;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      const std::string server = "s" + std::to_string(i);
      // Each server's text uses a letter of its own, so mixed-up texts would show. The one-digit
      // names sort in the order they are registered.
      registry.RegisterMcpServerInstructions(server, std::string(c.sizes[i], static_cast<char>('a' + i)));
      if (i >= c.kept.size()) continue;
      if (!expected.empty()) expected += "\n\n";
      expected += "## " + server + "\n" + std::string(c.kept[i], static_cast<char>('a' + i));
      if (c.cut[i]) expected += mark;
    }
    if (c.trailer) expected += trailer;
    EXPECT_EQ(registry.GetMcpInstructionsSnapshot().text, expected);
  }
}

TEST_F(ToolRegistryTest, McpSnapshotCutKeepsWholeCharacters) {
  // 6149 bytes come before d, so d may keep 2031, which ends inside its two-byte character.
  for (const char* server : {"a", "b", "c"}) registry_.RegisterMcpServerInstructions(server, std::string(2048, 'x'));
  // Sorts between "b" and "c" and so counts before "d"; its five bytes shift the cut to an odd
  // position inside the character.
  registry_.RegisterMcpServerInstructions("bb", "12345");
  // 2030 + 2 + 16 = 2048 bytes, so the text is stored uncut. The snapshot has only 8192 - 6149 =
  // 2043 bytes left for it and has to cut; the limit of 2031 then moves back to 2030.
  registry_.RegisterMcpServerInstructions("d", std::string(2030, 'y') + "\xC3\xA9" + std::string(16, 'z'));
  EXPECT_TRUE(registry_.GetMcpInstructionsSnapshot().text.ends_with(
      "\n\n## d\n" + std::string(2030, 'y') + "\n[truncated]\n\n[additional MCP server instructions truncated]"));
}

TEST_F(ToolRegistryTest, SkillCatalogSnapshotNeedsASkillListing) {
  // The fixture passes no listing, and the snapshot's text is then empty.
  EXPECT_EQ(registry_.GetSkillCatalogSnapshot().text, "");
}

TEST_F(ToolRegistryTest, EmptyAutomationSchedulerRegistersNothing) {
  // Removes the line logged by the constructor, so that the capture is empty unless the call below
  // logs.
  log_.Clear();
  registry_.SetAutomationScheduler(nullptr);
  EXPECT_TRUE(log_.Lines().empty());
  EXPECT_TRUE(registry_.GetToolSchemas().empty());
}

TEST_F(ToolRegistryTest, ExtraPathDirsAreReplacedWhole) {
  registry_.SetExtraPathDirs({"/opt/a/bin", "/opt/b/bin"});
  // The second call replaces the list and does not append to it.
  registry_.SetExtraPathDirs({"/opt/c/bin"});
  EXPECT_THAT(registry_.GetExtraPathDirs(), ElementsAre("/opt/c/bin"));
}

}  // namespace
}  // namespace borvik
