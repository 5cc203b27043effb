#include "tools/builtin_tools.h"

#include "tools/tool_registry.h"

namespace borvik {

// Kept apart from the rest of the registry so that code using only the registry does not pull in every tool.
void ToolRegistry::RegisterBuiltinTools() {
  RegisterDeferTools(*this);
  RegisterReadTool(*this);
  RegisterWriteTool(*this);
  RegisterEditTool(*this);
  RegisterGlobTool(*this);
  RegisterGrepTool(*this);
  RegisterSkillTool(*this, skill_listing_);
  RegisterShellTools(*this);
  RegisterWebFetchTool(*this);
  RegisterWebSearchTool(*this, identifier_);
  RegisterSessionTools(*this);
  RegisterInteractionTools(*this);
  RegisterAgentTool(*this);
  std::size_t count = 0;
  {
    std::lock_guard lock(mutex_);
    count = handlers_.size();
  }
  if (logger_) logger_->info("Registered {} built-in tools", count);
}

}  // namespace borvik
