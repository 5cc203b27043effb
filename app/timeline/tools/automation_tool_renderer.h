#pragma once

// An automation job operation: the operation and its target as a grey line.
#include "timeline/tools/default_tool_renderer.h"

namespace dorvane {

class AutomationToolRenderer : public DefaultToolRenderer {
 public:
  AutomationToolRenderer()
      : DefaultToolRenderer({QStringLiteral("自动化任务"), QString::fromLatin1(toolicons::kRepeatEvent)}) {}
  QString titleFor(const ToolCallItem& call) const override;
  ToolHeaderTitle buildHeaderTitle(const ToolCallItem& call) const override;

  QString summaryFor(const QVariant& input) const;
};

}  // namespace dorvane
