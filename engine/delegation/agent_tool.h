#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "delegation/agent_definitions.h"

namespace borvik {

class ToolRegistry;

// The agent types the "Agent" tool offers, by type name. Built once per registration and only read afterwards.
using AgentTypeTable = std::unordered_map<std::string, AgentDefinition>;

// Skips definitions without a type name; a later definition replaces an earlier one of the same name.
AgentTypeTable BuildAgentTypeTable(const std::vector<AgentDefinition>& definitions);

// The exact name first, then the first entry (in the table's order) equal to it without regard to ASCII case.
// Null when nothing matches.
const AgentDefinition* FindAgentType(const AgentTypeTable& table, const std::string& requested_type);

// The type names in ascending byte order.
std::vector<std::string> SupportedSubagentTypes(const AgentTypeTable& table);
// The names joined with ", ", or "(none)".
std::string JoinSupportedTypes(const std::vector<std::string>& types);

// Registers the "Agent" tool with the built-in agent types.
void RegisterAgentTool(ToolRegistry& registry);

}  // namespace borvik
