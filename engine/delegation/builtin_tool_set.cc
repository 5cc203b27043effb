/*
 * Fills a registry with the built-in tools by calling each tool family's own registration function
 * in a fixed order, then logs the total.
 */
#include "delegation/builtin_tool_set.h"

#include "delegation/agent_tool.h"
#include "tools/builtin_tools.h"
#include "tools/tool_registry.h"

namespace borvik {

void RegisterBuiltinTools(ToolRegistry& registry) {
  RegisterDeferTools(registry);
  RegisterReadTool(registry);
  RegisterWriteTool(registry);
  RegisterEditTool(registry);
  RegisterGlobTool(registry);
  RegisterGrepTool(registry);
  RegisterSkillTool(registry, registry.skill_listing());
  RegisterShellTools(registry);
  RegisterWebFetchTool(registry);
  RegisterWebSearchTool(registry, registry.identifier());
  RegisterSessionTools(registry);
  RegisterInteractionTools(registry);
  RegisterAgentTool(registry);
  // The logger is optional. The count is the registry's own, so tools registered before this call
  // are included in it.
  if (registry.logger()) registry.logger()->info("Registered {} built-in tools", registry.tool_count());
}

}  // namespace borvik
