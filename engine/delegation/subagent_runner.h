#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "delegation/agent_definitions.h"
#include "tools/tool_registry.h"

namespace borvik {

// What one "Agent" call hands to the runner.
struct SubagentSpawnedParams {
  std::string description;
  std::string prompt;
  std::string requested_type;  // "subagent_type" as the call wrote it
  std::string name;            // the call's name, else the description
  std::string model;           // the call's model, else the calling turn's
  std::string working_dir;     // the calling context's
  std::function<bool()> should_abort;  // the calling context's abort predicate
};

// The sub-agent's system prompt: the type's own part, the notes, the environment block (with `current_time` as
// the time) and the language section.
std::string BuildSubagentSystemPrompt(const AgentDefinition& definition, const std::filesystem::path& base_dir,
                                      const std::string& working_dir, const std::string& current_time);

// The session name of a sub-agent: `name`, else the first 50 bytes of the prompt without a cut character.
std::string SubagentDisplayName(const SubagentSpawnedParams& params);

// Runs one sub-agent to its end on the calling thread: a new sub-agent session below the calling session, a
// child loop with a pool cut down for sub-agents, every child event passed to the context's event callback
// with the sub-agent's "sessionId". Returns the text of the child's final answer (empty without one); an end
// other than "completed" is not an error, it only marks the session "failed". Throws std::runtime_error when
// the context lacks its services, the type has no prompt builder or the session cannot be created; errors of
// the run itself pass through after the session is marked "failed". `depth` only appears in the log.
std::string RunSubagent(const ToolRegistry::ToolContext& context, const AgentDefinition& definition,
                        const SubagentSpawnedParams& params, int32_t depth);

}  // namespace borvik
