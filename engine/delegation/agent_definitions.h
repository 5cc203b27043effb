#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace borvik {

// One agent type that the "Agent" tool can start as a sub-agent. A default-constructed record allows every
// tool and has no prompt builder, so the runner refuses it.
struct AgentDefinition {
  // Produces the agent-type part of the sub-agent's system prompt from the engine's base data directory and the
  // sub-agent's working directory.
  using PromptBuilder =
      std::function<std::string(const std::filesystem::path& base_dir, const std::filesystem::path& working_dir)>;

  std::string agent_type;  // the "subagent_type" value that selects it; also the child loop's agent name
  std::string description;  // when to use this type, for the model
  std::vector<std::string> allowed_tools{"*"};  // the one entry "*" (or none at all): every tool
  std::vector<std::string> denied_tools;
  std::string model;  // used when the call names no model
  std::string pool_label;  // handed to the sub-agent's tool pool unread
  std::optional<int32_t> max_turns;  // absent: the sub-agent's loop has no turn limit
  bool async = false;  // limits the sub-agent to the tools that can run in the background
  PromptBuilder prompt_builder;
};

AgentDefinition MakeGeneralPurposeAgentDefinition();
AgentDefinition MakeExploreAgentDefinition();

// The built-in agent types: general-purpose, then explore.
std::vector<AgentDefinition> GetBuiltInAgents();

}  // namespace borvik
