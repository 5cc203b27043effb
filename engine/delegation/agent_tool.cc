/*
 * Offers sub-agents to the model as the "Agent" tool. Registration turns the built-in definitions
 * into a lookup table and hands it to the tool's handler together with a fixed description and a
 * JSON schema. On a call, RunAgentTool checks the arguments, resolves the type in the table, fills
 * the spawn parameters from the arguments and the calling context, and returns the sub-agent's
 * text as one text block. Bad input leaves as std::runtime_error. The table is constant after
 * registration, and it is the state that calls share.
 */
#include "delegation/agent_tool.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/string_util.h"
#include "tools/builtin_tools.h"
#include "delegation/subagent_runner.h"
#include "tools/tool_registry.h"

namespace borvik {
namespace {

// Written by hand rather than from the table, so the wording for the model stays under review. This platform has
// no PowerShell tool, so the explore line lists the tools the type can really have here.
constexpr char kAgentToolDescription[] =
    "Launch a new agent to handle complex, multi-step tasks autonomously.\n"
    "\n"
    "The Agent tool launches specialized agents that handle complex tasks autonomously. Each agent type has its own "
    "capabilities and its own set of tools.\n"
    "\n"
    "Available agent types and the tools they have access to:\n"
    "- general-purpose: General-purpose agent for researching complex questions, searching for code, and executing "
    "multi-step tasks. When you are searching for a keyword or file and are not confident that you will find the "
    "right match in the first few tries, use this agent to perform the search for you. (Tools: *)\n"
    "- explore: Fast agent specialized for exploring codebases. Use this when you need to quickly find files by "
    "patterns (eg. \"src/components/**/*.tsx\"), search code for keywords (eg. \"API endpoints\"), or answer "
    "questions about the codebase (eg. \"how do API endpoints work?\"). When calling this agent, specify the "
    "desired thoroughness level: \"quick\" for basic searches, \"medium\" for moderate exploration, or \"very "
    "thorough\" for comprehensive analysis across multiple locations and naming conventions. (Tools: Read, Bash, "
    "Glob, Grep, WebFetch, WebSearch, Skill, ToolSearch, DeferExecuteTool)\n"
    "\n"
    "When using the Agent tool, you can specify a subagent_type parameter to select which agent type to use. If "
    "omitted, it defaults to \"general-purpose\" which runs with an independent context.\n"
    "\n"
    "When NOT to use the Agent tool:\n"
    "- To read a specific file path, use the Read tool instead, which finds the match more quickly\n"
    "- To search for a specific class definition like \"class Foo\", use the Bash tool with `grep -rn` / `rg` "
    "instead\n"
    "- To search within a specific file or a set of 2-3 files, use the Read tool instead\n"
    "- For tasks that are unrelated to the agent descriptions above\n"
    "\n"
    "Usage notes:\n"
    "- Always include a short description (3-5 words) of what the agent will do\n"
    "- Launch independent agents together where you can: use a single message with several tool uses, so that they "
    "run concurrently\n"
    "- When the agent is done, it returns a single message to you. The user does not see that result; to share it, "
    "send the user a concise summary of it yourself\n"
    "- Trust but verify: an agent's summary describes what it intended to do, not necessarily what it did.\n"
    "- Tell the agent clearly whether you expect it to write code or only to do research (searches, file reads, "
    "web fetches), since it does not know the user's intent\n"
    "- When an agent description says that it should be used proactively, use it without waiting for the user to "
    "ask for it\n"
    "- When the user asks for agents to run \"in parallel\", send a single message with several Agent tool-use "
    "blocks\n"
    "\n"
    "Writing the prompt:\n"
    "Brief the agent like a smart colleague who just walked into the room: it has not seen this conversation, does "
    "not know what you have tried and does not know why the task matters.\n"
    "- Explain what you are trying to accomplish and why.\n"
    "- Describe what you have already learned or ruled out.\n"
    "- Give enough context about the surrounding problem for the agent to make judgment calls instead of following "
    "a narrow instruction.\n"
    "- When you want a short response, ask for one (for example \"report in under 200 words\").\n"
    "- For a lookup, hand over the exact command; for an investigation, hand over the question, since prescribed "
    "steps become dead weight when their premise is wrong.\n"
    "\n"
    "Terse command-style prompts produce shallow, generic work.\n"
    "\n"
    "Never delegate understanding. Do not write \"based on your findings, fix the bug\" or \"based on the research, "
    "implement it\": that hands the synthesis to the agent instead of doing it yourself. Write prompts that show you "
    "understood the problem: include file paths, line numbers and what specifically to change.";

// The model-facing texts name only tools this system has, so the name's description says what the name is used
// for here instead of pointing at messaging and team tools.
nlohmann::json AgentToolParameters() {
  // In nlohmann's brace syntax, a list made up of pairs that start with a string becomes an
  // object, and other lists become arrays. The value of "required" therefore stays the array
  // ["description","prompt"], since its elements are plain strings. The type and the name are left
  // out of it because RunAgentTool has defaults for them.
  return nlohmann::json{
      {"type", "object"},
      {"properties",
       {{"description", {{"type", "string"}, {"description", "A short (3-5 word) description of the task"}}},
        {"prompt", {{"type", "string"}, {"description", "The task for the agent to perform"}}},
        {"subagent_type",
         {{"type", "string"}, {"description", "The type of specialized agent to use for this task"}}},
        {"name",
         {{"type", "string"},
          {"description",
           "Name for the spawned agent, shown as the name of its session. Pick a short role-based name like "
           "\"pm\", \"ui-designer\" or \"fe-dev\"."}}}}},
      {"required", {"description", "prompt"}},
      {"additionalProperties", false}};
}

// A member that is not a text counts as absent; the registry's validation keeps that from happening.
std::string TextArgument(const nlohmann::json& arguments, const char* key, std::string fallback = {}) {
  if (!arguments.is_object()) return fallback;
  auto it = arguments.find(key);
  // An empty string that is present is returned as it is, not replaced by the fallback. A
  // subagent_type of "" thus stays "" and is reported as unsupported, while a missing one becomes
  // "general-purpose".
  if (it == arguments.end() || !it->is_string()) return fallback;
  return it->get<std::string>();
}

ToolRegistry::ToolResult RunAgentTool(const AgentTypeTable& table, const ToolRegistry::ToolContext& context,
                                      const nlohmann::json& arguments) {
  SubagentSpawnedParams params;
  params.description = TextArgument(arguments, "description");
  // Checked before the prompt, so when both are missing the message names the description. A
  // missing, non-text or empty value ends up here alike.
  if (params.description.empty()) throw std::runtime_error("Missing required parameter: description");
  params.prompt = TextArgument(arguments, "prompt");
  if (params.prompt.empty()) throw std::runtime_error("Missing required parameter: prompt");
  params.requested_type = TextArgument(arguments, "subagent_type", "general-purpose");

  // The pointer refers into the table, which the registered handler keeps alive for the whole
  // call. The lookup may ignore case, so requested_type can read "Explore" while the definition's
  // agent_type is "explore".
  const AgentDefinition* definition = FindAgentType(table, params.requested_type);
  if (!definition) {
    throw std::runtime_error("Unsupported subagent_type: " + params.requested_type +
                             ". Supported subagent_type values: " + JoinSupportedTypes(SupportedSubagentTypes(table)));
  }

  params.name = TextArgument(arguments, "name");
  // The description was checked above, so the name handed on is never empty.
  if (params.name.empty()) params.name = params.description;
  params.model = TextArgument(arguments, "model", context.model);
  params.working_dir = context.working_dir;
  params.should_abort = context.is_cancelled;

  const std::string text = RunSubagent(context, *definition, params, 0);
  // The text goes through ToValidUtf8 first, which matters because nlohmann::json by default
  // throws when it serializes a string that is not valid UTF-8.
  return ToolRegistry::ToolResult{ToolResultContent{TextBlock{ToValidUtf8(text)}}};
}

}  // namespace

AgentTypeTable BuildAgentTypeTable(const std::vector<AgentDefinition>& definitions) {
  AgentTypeTable table;
  for (const AgentDefinition& definition : definitions) {
    // Without this check an empty type name would become a key, and a call with an empty
    // subagent_type would match it.
    if (definition.agent_type.empty()) continue;
    // Stores a copy, so the table does not depend on the input vector. With emplace the first
    // definition of a name would win instead of the last.
    table.insert_or_assign(definition.agent_type, definition);
  }
  return table;
}

// The result points at an element owned by the table, so it must not outlive the table or that
// element; never pass a temporary table.
const AgentDefinition* FindAgentType(const AgentTypeTable& table, const std::string& requested_type) {
  // Going for the exact name first keeps two types that differ only in case reachable, each by its
  // own spelling.
  if (auto it = table.find(requested_type); it != table.end()) return &it->second;
  const std::string wanted = AsciiLower(requested_type);
  for (const auto& [name, definition] : table) {
    // Both sides are lowered, so "EXPLORE" finds "explore", and a mixed-case key would be found by
    // a lower-case request. This scan runs only after the exact lookup has failed.
    if (AsciiLower(name) == wanted) return &definition;
  }
  return nullptr;
}

std::vector<std::string> SupportedSubagentTypes(const AgentTypeTable& table) {
  std::vector<std::string> types;
  types.reserve(table.size());
  for (const auto& entry : table) types.push_back(entry.first);
  // An unordered_map has no defined iteration order; sorting keeps the error message the same from
  // run to run.
  std::sort(types.begin(), types.end());
  return types;
}

std::string JoinSupportedTypes(const std::vector<std::string>& types) {
  // For the built-in types the result is "explore, general-purpose".
  return types.empty() ? std::string("(none)") : Join(types, ", ");
}

void RegisterAgentTool(ToolRegistry& registry) {
  // Shared ownership lets the table outlive this function, and copies of the handler refer to the
  // same table instead of duplicating it. The const element type keeps handlers from changing it.
  auto table = std::make_shared<const AgentTypeTable>(BuildAgentTypeTable(GetBuiltInAgents()));
  // The description is fixed text and is not generated from the table. A type added to
  // GetBuiltInAgents can be called at once, but the model reads about it only after
  // kAgentToolDescription is edited too.
  registry.register_tool(
      "Agent", kAgentToolDescription, AgentToolParameters(),
      [table](const ToolRegistry::ToolContext& context, const nlohmann::json& arguments) {
        return RunAgentTool(*table, context, arguments);
      },
      /*user_response=*/false, /*deferred=*/false, 50000);
}

}  // namespace borvik
