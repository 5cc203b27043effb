#pragma once

// A file write: whether it created, overwrote or wrote the file, the file, its line counts, and the written
// content in a green preview.
#include "timeline/tools/default_tool_renderer.h"

namespace dorvane {

class WriteToolRenderer : public DefaultToolRenderer {
 public:
  WriteToolRenderer() : DefaultToolRenderer({QStringLiteral("创建或覆盖文件"), QString::fromLatin1(toolicons::kWrite)}) {}
  ToolHeaderTitle buildHeaderTitle(const ToolCallItem& call) const override;
  ToolPanel buildOutput(const ToolCallItem& call) const override;
  bool shouldShowOutput(const ToolCallItem& call) const override;

  // "覆盖", "创建" or "写入" for a finished call, read from its tool name and answer.
  static QString doneActionFor(const ToolCallItem& call);
};

}  // namespace dorvane
