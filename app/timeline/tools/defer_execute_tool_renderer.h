#pragma once

// A call of a deferred tool through the executor: a grey line of the title and the called tool's name.
#include "timeline/tools/default_tool_renderer.h"

namespace dorvane {

class DeferExecuteToolRenderer : public DefaultToolRenderer {
 public:
  DeferExecuteToolRenderer()
      : DefaultToolRenderer({QStringLiteral("执行工具"), QString::fromLatin1(toolicons::kPlay)}) {}
  ToolHeaderTitle buildHeaderTitle(const ToolCallItem& call) const override;

  // The called tool's name; empty when the input names none.
  static QString targetToolName(const QVariant& input);
};

}  // namespace dorvane
