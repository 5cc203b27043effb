#pragma once

// A delegated task: "任务" with the sub-agent's type and its task.
#include "timeline/tools/default_tool_renderer.h"

namespace dorvane {

class SubagentToolRenderer : public DefaultToolRenderer {
 public:
  SubagentToolRenderer() : DefaultToolRenderer({QStringLiteral("任务"), QString::fromLatin1(toolicons::kTool), true}) {}
  QString titleFor(const ToolCallItem& call) const override;
};

}  // namespace dorvane
