#pragma once

namespace borvik {

class ToolRegistry;

// Registers every built-in tool in the order the model sees them, then logs how many tools the registry holds.
// It sits above the agent because one of them, the Agent tool, runs agent loops of its own. The Skill tool comes
// only with the registry's skill listing. A registration that throws propagates; the tools registered before it
// stay.
void RegisterBuiltinTools(ToolRegistry& registry);

}  // namespace borvik
