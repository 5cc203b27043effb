// Registers nothing until the tool exists; the tool's own file replaces this one.
#include <memory>
#include <string>

#include "tools/builtin_tools.h"

namespace borvik {

void RegisterAutomationTools(ToolRegistry&, std::shared_ptr<AutomationScheduler>) {}

}  // namespace borvik
