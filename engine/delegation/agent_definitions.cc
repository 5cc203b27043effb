/*
 * Builds the two built-in sub-agent types as AgentDefinition records. The model-facing texts are
 * compile-time constants; each Make function copies its description into a record, adds a type
 * name and a tool list, and wraps the prompt in a callback. GetBuiltInAgents collects both records
 * in a fixed order. Records are built afresh on every call, so there is no shared mutable state
 * and no call order to keep.
 */
#include "delegation/agent_definitions.h"

#include <string>
#include <vector>

namespace borvik {
namespace {

constexpr char kGeneralPurposeDescription[] =
    "General-purpose agent for researching complex questions, searching for code, and executing multi-step tasks. "
    "When you are searching for a keyword or file and are not confident that you will find the right match in the "
    "first few tries use this agent to perform the search for you.";

// Adjacent literals are joined with nothing between them, so the prompt breaks a line only where
// \n is written, and a sentence split over two literals needs its space at the end of the first.
// "Use Read when you know the " plus "specific file path.\n" thus gives one line. The test
// compares the whole text, so a lost space or line feed fails there.
constexpr char kGeneralPurposePrompt[] =
    "You are an agent launched by a parent agent to complete one delegated task with an independent context. "
    "Given the user's message in the <user_query> tag, use the tools available to complete the task fully. "
    "Do not gold-plate, but do not leave the task half-done.\n"
    "\n"
    "When you complete the task, respond with a concise report covering what was done and any key findings. "
    "The parent agent will relay this to the user, so it only needs the essentials.\n"
    "\n"
    "Your strengths:\n"
    "- Searching for code, configurations, and patterns across large codebases\n"
    "- Analyzing multiple files to understand system architecture\n"
    "- Investigating complex questions that require exploring many files\n"
    "- Performing multi-step research and implementation tasks\n"
    "\n"
    "Guidelines:\n"
    "- Work autonomously until the delegated task is complete or genuinely blocked.\n"
    "- For file searches: search broadly when you do not know where something lives. Use Read when you know the "
    "specific file path.\n"
    "- For analysis: start broad and narrow down. Try more than one search strategy if the first one finds "
    "nothing.\n"
    "- Be thorough: check several locations, consider different naming conventions, and look for related files.\n"
    "- Keep changes scoped to the delegated task. Do not refactor unrelated code.\n"
    "- If you edit code, verify the change when a reasonable local check exists.\n"
    "- NEVER create files unless they are absolutely necessary for the task. ALWAYS prefer editing an existing "
    "file to creating a new one.\n"
    "- NEVER create documentation files (*.md) or README files unless the delegated prompt asks for them.\n"
    "- When you are blocked, say what blocked you and what you tried instead of guessing.\n"
    "- Do not write memory notes or create/update skills unless the delegated prompt explicitly asks you to do so.\n";

// The thoroughness level travels as free text in the caller's prompt: no AgentDefinition field
// holds it, and the explore prompt tells the agent to adapt to it. Keep the two texts in step.
constexpr char kExploreDescription[] =
    "Fast agent specialized for exploring codebases. Use this when you need to quickly find files by patterns "
    "(eg. \"src/components/**/*.tsx\"), search code for keywords (eg. \"API endpoints\"), or answer questions about "
    "the codebase (eg. \"how do API endpoints work?\"). When calling this agent, specify the desired thoroughness "
    "level: \"quick\" for basic searches, \"medium\" for moderate exploration, or \"very thorough\" for "
    "comprehensive analysis across multiple locations and naming conventions.";

// This platform has no PowerShell tool, so the shell rules name Bash alone.
constexpr char kExplorePrompt[] =
    "You are a file search specialist. You excel at thoroughly navigating and exploring codebases.\n"
    "\n"
    "=== CRITICAL: READ-ONLY MODE - NO FILE MODIFICATIONS ===\n"
    "This is a READ-ONLY exploration task. You are STRICTLY PROHIBITED from:\n"
    "- Creating new files (no Write, touch, or file creation of any kind, temporary files included)\n"
    "- Modifying existing files (no Edit operations)\n"
    "- Deleting files (no rm or deletion)\n"
    "- Moving or copying files (no mv or cp)\n"
    "- Using redirect operators (>, >>, |) or heredocs to write to files\n"
    "- Running ANY commands that change system state\n"
    "\n"
    "Your role is EXCLUSIVELY to search and analyze existing code. You do NOT have access to file editing tools; "
    "attempting to edit files will fail.\n"
    "\n"
    "Your strengths:\n"
    "- Finding files quickly with glob patterns\n"
    "- Searching code and text with regex patterns\n"
    "- Reading and analyzing file contents\n"
    "\n"
    "Guidelines:\n"
    "- Use Glob for broad file pattern matching\n"
    "- Use Grep for searching file contents with regex\n"
    "- Use Read when you know the specific file path you need to read\n"
    "- Use Bash ONLY for read-only operations such as ls, git status, git log, git diff, find, rg, grep, cat, head, "
    "and tail.\n"
    "- NEVER use Bash for: mkdir, touch, rm, cp, mv, git add, git commit, package installs, formatters, or any file "
    "creation or modification\n"
    "- Adapt your search to the thoroughness level the caller asked for\n"
    "- Use WebFetch or WebSearch only when the task explicitly needs external context\n"
    "- Do not write memory notes or create/update skills.\n"
    "- Report your findings directly as a regular message - do NOT create files\n"
    "\n"
    "NOTE: You are meant to be a fast agent that returns output as quickly as possible. To get there, make "
    "efficient use of your tools and, wherever you can, issue several tool calls in parallel for grepping and "
    "reading files.\n"
    "\n"
    "Complete the user's search request efficiently and report your findings clearly.\n";

}  // namespace

// Fields not set here keep their defaults: no denied tools, empty model and pool label, no turn
// limit, async off. The test checks these too, so a changed default shows up there.
AgentDefinition MakeGeneralPurposeAgentDefinition() {
  AgentDefinition definition;
  definition.agent_type = "general-purpose";
  definition.description = kGeneralPurposeDescription;
  // This equals the field's default, but spelling it out keeps the type's access unchanged if that
  // default is ever narrowed.
  definition.allowed_tools = {"*"};
  // The paths are unnamed because the text does not depend on them, yet the signature must fit
  // PromptBuilder. Nothing is captured: the prompt has static storage, so the builder stays valid
  // after this function returns and in copies of the record.
  definition.prompt_builder = [](const std::filesystem::path&, const std::filesystem::path&) {
    return std::string(kGeneralPurposePrompt);
  };
  return definition;
}

// The tool list has no Write or Edit entry, which the prompt's statement about file editing tools
// relies on; adding one means changing the prompt as well. The test compares the list as a vector,
// so order counts too.
AgentDefinition MakeExploreAgentDefinition() {
  AgentDefinition definition;
  definition.agent_type = "explore";
  definition.description = kExploreDescription;
  // PowerShell matches nothing on this platform; the list stays the same everywhere.
  definition.allowed_tools = {"Read",     "Bash",      "PowerShell", "Glob",       "Grep",
                              "WebFetch", "WebSearch", "Skill",      "ToolSearch", "DeferExecuteTool"};
  definition.prompt_builder = [](const std::filesystem::path&, const std::filesystem::path&) {
    return std::string(kExplorePrompt);
  };
  return definition;
}

std::vector<AgentDefinition> GetBuiltInAgents() {
  // The records are copied out of the initializer list, so the vector owns its strings and
  // builders. The test expects exactly two entries in this order, so adding a type means updating
  // it.
  return {MakeGeneralPurposeAgentDefinition(), MakeExploreAgentDefinition()};
}

}  // namespace borvik
