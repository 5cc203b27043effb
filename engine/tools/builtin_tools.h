#pragma once

#include <memory>
#include <string>

namespace borvik {

class AutomationScheduler;
class SkillListing;
class ToolRegistry;

// Registration functions of the built-in tools, each adding its tools through ToolRegistry::register_tool.
// RegisterBuiltinTools (delegation/builtin_tool_set.h) calls them in the order the model sees the tools.

// ToolSearch and DeferExecuteTool; their handlers keep a reference to `registry`, which owns them.
void RegisterDeferTools(ToolRegistry& registry);
void RegisterReadTool(ToolRegistry& registry);
void RegisterWriteTool(ToolRegistry& registry);
void RegisterEditTool(ToolRegistry& registry);
void RegisterGlobTool(ToolRegistry& registry);
void RegisterGrepTool(ToolRegistry& registry);
// Bash.
void RegisterShellTools(ToolRegistry& registry);

// Skill, web, session, interaction and automation tools; the Agent tool, which runs agent loops, is registered
// from above the agent (delegation/agent_tool.h). Skill is registered only with a skill listing.
void RegisterSkillTool(ToolRegistry& registry, std::shared_ptr<SkillListing> skills);
void RegisterWebFetchTool(ToolRegistry& registry);
void RegisterWebSearchTool(ToolRegistry& registry, const std::string& identifier);
void RegisterSessionTools(ToolRegistry& registry);
void RegisterInteractionTools(ToolRegistry& registry);
void RegisterAutomationTools(ToolRegistry& registry, std::shared_ptr<AutomationScheduler> scheduler);

}  // namespace borvik
