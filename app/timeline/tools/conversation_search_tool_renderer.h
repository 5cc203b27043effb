#pragma once

// A search of past conversations: the action, the query, the date range and the limit as a grey line.
#include "timeline/tools/default_tool_renderer.h"

namespace dorvane {

class ConversationSearchToolRenderer : public DefaultToolRenderer {
 public:
  ConversationSearchToolRenderer()
      : DefaultToolRenderer({QStringLiteral("搜索对话记录"), QString::fromLatin1(toolicons::kForum)}) {}
  QString titleFor(const ToolCallItem& call) const override;
  ToolHeaderTitle buildHeaderTitle(const ToolCallItem& call) const override {
    return ToolHeaderTitle::greyLine(titleFor(call));
  }
};

}  // namespace dorvane
