// Registration functions of tools that are not built yet. Each registers nothing until its tool exists; the
// delegation, automation, web, session, interaction and skill tools replace these forms.
#include <memory>
#include <string>

#include "tools/builtin_tools.h"

namespace borvik {

void RegisterSkillTool(ToolRegistry&, std::shared_ptr<SkillCatalog>) {}
void RegisterWebFetchTool(ToolRegistry&) {}
void RegisterWebSearchTool(ToolRegistry&, const std::string&) {}
void RegisterSessionTools(ToolRegistry&) {}
void RegisterInteractionTools(ToolRegistry&) {}
void RegisterAgentTool(ToolRegistry&) {}
void RegisterAutomationTools(ToolRegistry&, std::shared_ptr<AutomationScheduler>) {}

}  // namespace borvik
