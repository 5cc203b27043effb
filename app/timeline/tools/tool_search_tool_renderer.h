#pragma once

// A search for deferred tools: a grey line of the title and the searched keywords.
#include "timeline/tools/default_tool_renderer.h"

namespace dorvane {

class ToolSearchToolRenderer : public DefaultToolRenderer {
 public:
  ToolSearchToolRenderer()
      : DefaultToolRenderer({QStringLiteral("搜索工具"), QString::fromLatin1(toolicons::kListSearch)}) {}
  ToolHeaderTitle buildHeaderTitle(const ToolCallItem& call) const override;

  // The "queries" keywords, also inside "arguments", "args" and "input"; empty when none.
  static QStringList keywordsFor(const QVariant& input);
};

}  // namespace dorvane
