/*
 * Pins down the built-in agent records and the way a sub-agent's system prompt and display name
 * are put together. The expected prompts are second, independent copies of the constants, compared
 * in full with what the builders return. The later tests pass definitions and spawn parameters to
 * BuildSubagentSystemPrompt and SubagentDisplayName and compare whole strings. The tests share
 * nothing but the constant prompts, so they can run in any order.
 */
#include "delegation/agent_definitions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "delegation/subagent_runner.h"

namespace borvik {
namespace {

// The built-in prompts are model-facing texts under review: any change to them must show up here.
constexpr char kGeneralPurposePrompt[] =
    R"(You are an agent launched by a parent agent to complete one delegated task with an independent context. Given the user's message in the <user_query> tag, use the tools available to complete the task fully. Do not gold-plate, but do not leave the task half-done.

When you complete the task, respond with a concise report covering what was done and any key findings. The parent agent will relay this to the user, so it only needs the essentials.

Your strengths:
- Searching for code, configurations, and patterns across large codebases
- Analyzing multiple files to understand system architecture
- Investigating complex questions that require exploring many files
- Performing multi-step research and implementation tasks

Guidelines:
- Work autonomously until the delegated task is complete or genuinely blocked.
- For file searches: search broadly when you do not know where something lives. Use Read when you know the specific file path.
- For analysis: start broad and narrow down. Try more than one search strategy if the first one finds nothing.
- Be thorough: check several locations, consider different naming conventions, and look for related files.
- Keep changes scoped to the delegated task. Do not refactor unrelated code.
- If you edit code, verify the change when a reasonable local check exists.
- NEVER create files unless they are absolutely necessary for the task. ALWAYS prefer editing an existing file to creating a new one.
- NEVER create documentation files (*.md) or README files unless the delegated prompt asks for them.
- When you are blocked, say what blocked you and what you tried instead of guessing.
- Do not write memory notes or create/update skills unless the delegated prompt explicitly asks you to do so.
)";

// In a raw literal the line breaks of the source are the line feeds of the text, and backslashes
// are not escapes. The closing delimiter stands on its own line so that the text ends in a line
// feed, as the escaped version does. A parenthesis directly followed by a double quote inside the
// text would end the literal early and call for a custom delimiter.
constexpr char kExplorePrompt[] =
    R"(You are a file search specialist. You excel at thoroughly navigating and exploring codebases.

=== CRITICAL: READ-ONLY MODE - NO FILE MODIFICATIONS ===
This is a READ-ONLY exploration task. You are STRICTLY PROHIBITED from:
- Creating new files (no Write, touch, or file creation of any kind, temporary files included)
- Modifying existing files (no Edit operations)
- Deleting files (no rm or deletion)
- Moving or copying files (no mv or cp)
- Using redirect operators (>, >>, |) or heredocs to write to files
- Running ANY commands that change system state

Your role is EXCLUSIVELY to search and analyze existing code. You do NOT have access to file editing tools; attempting to edit files will fail.

Your strengths:
- Finding files quickly with glob patterns
- Searching code and text with regex patterns
- Reading and analyzing file contents

Guidelines:
- Use Glob for broad file pattern matching
- Use Grep for searching file contents with regex
- Use Read when you know the specific file path you need to read
- Use Bash ONLY for read-only operations such as ls, git status, git log, git diff, find, rg, grep, cat, head, and tail.
- NEVER use Bash for: mkdir, touch, rm, cp, mv, git add, git commit, package installs, formatters, or any file creation or modification
- Adapt your search to the thoroughness level the caller asked for
- Use WebFetch or WebSearch only when the task explicitly needs external context
- Do not write memory notes or create/update skills.
- Report your findings directly as a regular message - do NOT create files

NOTE: You are meant to be a fast agent that returns output as quickly as possible. To get there, make efficient use of your tools and, wherever you can, issue several tool calls in parallel for grepping and reading files.

Complete the user's search request efficiently and report your findings clearly.
)";

// One row of the table below: the record as built, followed by the values it must carry. The rows
// use positional initialization, so a field inserted or moved here shifts the meaning of every
// value after it. The two neighbouring strings would swap without a compile error.
struct BuiltInCase {
  AgentDefinition definition;
  std::string type;
  std::string description;
  std::vector<std::string> allowed;
  std::string prompt;
};

// The expected descriptions are written out again here because the originals sit in an unnamed
// namespace and cannot be reached from this file. A deliberate change of wording therefore has to
// be made in both places.
TEST(AgentDefinitionsTest, BuiltInTypesCarryTheirExactTextsAndTools) {
  const std::vector<BuiltInCase> cases = {
      {MakeGeneralPurposeAgentDefinition(), "general-purpose",
       "General-purpose agent for researching complex questions, searching for code, and executing multi-step "
       "tasks. When you are searching for a keyword or file and are not confident that you will find the right "
       "match in the first few tries use this agent to perform the search for you.",
       {"*"}, kGeneralPurposePrompt},
      {MakeExploreAgentDefinition(), "explore",
       "Fast agent specialized for exploring codebases. Use this when you need to quickly find files by patterns "
       "(eg. \"src/components/**/*.tsx\"), search code for keywords (eg. \"API endpoints\"), or answer questions "
       "about the codebase (eg. \"how do API endpoints work?\"). When calling this agent, specify the desired "
       "thoroughness level: \"quick\" for basic searches, \"medium\" for moderate exploration, or \"very thorough\" "
       "for comprehensive analysis across multiple locations and naming conventions.",
       {"Read", "Bash", "PowerShell", "Glob", "Grep", "WebFetch", "WebSearch", "Skill", "ToolSearch",
        "DeferExecuteTool"},
       kExplorePrompt},
  };
  for (const BuiltInCase& c : cases) {
    // Adds the type name to failure messages, since both rows run through the same assertions.
    SCOPED_TRACE(c.type);
    const AgentDefinition& d = c.definition;
    EXPECT_EQ(d.agent_type, c.type);
    EXPECT_EQ(d.description, c.description);
    EXPECT_EQ(d.allowed_tools, c.allowed);
    // From here to the async check, the values are the same for both types, so they are not
    // columns of the table. A built-in type that sets one of these fields needs a new column in
    // BuiltInCase.
    EXPECT_TRUE(d.denied_tools.empty());
    EXPECT_EQ(d.model, "");
    EXPECT_EQ(d.pool_label, "");
    EXPECT_FALSE(d.max_turns.has_value());
    EXPECT_FALSE(d.async);
    // This has to be an ASSERT: calling an empty std::function throws std::bad_function_call, so
    // the test must stop before the two calls below.
    ASSERT_TRUE(d.prompt_builder);
    // The paths do not change the text.
    EXPECT_EQ(d.prompt_builder("/base", "/work"), c.prompt);
    // Empty paths are the edge case: a builder that started to insert its paths would give
    // different texts for these two calls, and at least one comparison would fail.
    EXPECT_EQ(d.prompt_builder("", ""), c.prompt);
  }
}

TEST(AgentDefinitionsTest, BuiltInsComeInFixedOrderAndDefaultsAllowEverything) {
  const std::vector<AgentDefinition> built_ins = GetBuiltInAgents();
  // Stops the test on a wrong size, because the indexing below is undefined for a missing element.
  ASSERT_EQ(built_ins.size(), 2u);
  EXPECT_EQ(built_ins[0].agent_type, "general-purpose");
  EXPECT_EQ(built_ins[1].agent_type, "explore");

  // A default record is open to every tool but has no builder, so it is not runnable until one is
  // set. Since the object is const and has no initializer, a new scalar field without a default
  // value in AgentDefinition would keep this line from compiling.
  const AgentDefinition empty;
  EXPECT_EQ(empty.allowed_tools, std::vector<std::string>{"*"});
  EXPECT_TRUE(empty.denied_tools.empty());
  EXPECT_FALSE(empty.max_turns.has_value());
  EXPECT_FALSE(empty.async);
  EXPECT_FALSE(empty.prompt_builder);
}

TEST(SubagentSystemPromptTest, ComposesTypePartNotesEnvironmentAndLanguage) {
  // The part that follows the type's own text, the same in every case here. It opens with a line
  // feed, which leaves a blank line after a head such as "Role.\n", and it ends without one. The
  // working directory and base directory in the env block must match the paths passed to the calls
  // below.
  const std::string tail =
      "\n"
      "Notes:\n"
      "- Agent threads always have their cwd reset between shell calls, so use absolute file paths for tool "
      "arguments whenever practical.\n"
      "- In your final response, share relevant file paths as absolute paths, never relative paths. Include code "
      "snippets only when the exact text is important.\n"
      "- Put one-off helper scripts and temporary artifacts in the temporary execution directory, not in the "
      "project root.\n"
      "- For clear communication with the user, avoid emojis unless explicitly requested.\n"
      "- Do not use a colon before tool calls. Text like \"Let me read the file:\" followed by a tool call should "
      "use a period instead.\n"
      "- When writing code, config, or shell syntax, use ASCII straight quotes for string delimiters, keys, and "
      "paths.\n"
      "\n"
      "Here is useful information about the environment you are running in:\n"
      "<env>\n"
      "Working directory: /cases/acme\n"
      "Base data directory: /data/engine\n"
      "Temporary execution directory: /cases/acme/.temp\n"
      "Platform: linux\n"
      "Current Time: Tuesday, March 04, 2025 at 13:06:07 GMT+8\n"
      "</env>\n"
      "\n"
      "# Language\n"
      "IMPORTANT: Always respond in Simplified Chinese unless the delegated task explicitly asks for another "
      "language. Use Simplified Chinese for explanations, findings, final responses, and natural-language tool "
      "parameters such as shell command descriptions.\n"
      "\n"
      "Technical terms, code identifiers, file paths, and command-line syntax should remain in their original "
      "form.";
  // The time is passed in as finished text, so the expected prompt does not depend on the clock or
  // time zone of the machine. It has to equal the "Current Time" line in the tail.
  const std::string time = "Tuesday, March 04, 2025 at 13:06:07 GMT+8";

  struct Case {
    const char* name;
    std::string builder_output;
    std::string head;  // what the type's part becomes
  };
  // Covers the joint between the type's text and the tail. A missing final line feed is added, an
  // existing one is not doubled, and an empty text gets none, so that the prompt then starts
  // directly with the tail's own line feed.
  const std::vector<Case> cases = {
      {"ends with a line feed", "Role.\n", "Role.\n"},
      {"line feed added", "Role.", "Role.\n"},
      {"empty part stays empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AgentDefinition definition;
    // Declared inside the loop so that they start empty for each case; a builder that was not
    // called cannot pass on values left from the previous one.
    std::filesystem::path seen_base, seen_work;
    // Captures by reference, which is sound because the builder is called within this iteration,
    // while the paths and the case are still alive.
    definition.prompt_builder = [&](const std::filesystem::path& base, const std::filesystem::path& work) {
      seen_base = base;
      seen_work = work;
      return c.builder_output;
    };
    EXPECT_EQ(BuildSubagentSystemPrompt(definition, "/data/engine", "/cases/acme", time), c.head + tail);
    // These two checks catch swapped arguments, which the compiler would accept because both
    // parameters are paths.
    EXPECT_EQ(seen_base, "/data/engine");
    EXPECT_EQ(seen_work, "/cases/acme");
  }

  // Joins a real built-in type to the tail. The explore prompt already ends in a line feed, so
  // plain concatenation gives the expected text.
  EXPECT_EQ(BuildSubagentSystemPrompt(MakeExploreAgentDefinition(), "/data/engine", "/cases/acme", time),
            kExplorePrompt + tail);
}

TEST(SubagentSystemPromptTest, DisplayNameKeepsWholeCharactersOfThePrompt) {
  SubagentSpawnedParams params;
  // The prompt is 55 bytes long: 48 letters, one three-byte character and "tail". Cutting after
  // byte 49 or 50 would leave a broken UTF-8 sequence, so the expected name stops at byte 48.
  params.prompt = std::string(48, 'a') + "\xE4\xB8\xAD" + "tail";  // bytes 49 to 51 are one character
  EXPECT_EQ(SubagentDisplayName(params), std::string(48, 'a'));
  params.prompt = "short";
  EXPECT_EQ(SubagentDisplayName(params), "short");
  // The prompt is still "short" here, so this shows that a given name takes precedence over the
  // prompt.
  params.name = "reviewer";
  EXPECT_EQ(SubagentDisplayName(params), "reviewer");
}

}  // namespace
}  // namespace borvik
