#pragma once

// A file read: "读取文件内容" or "已读取", the file and the line range read.
#include "timeline/tools/default_tool_renderer.h"

namespace dorvane {

class ReadToolRenderer : public DefaultToolRenderer {
 public:
  ReadToolRenderer() : DefaultToolRenderer({QStringLiteral("读取文件内容"), QString::fromLatin1(toolicons::kRead)}) {}
  ToolHeaderTitle buildHeaderTitle(const ToolCallItem& call) const override;
};

}  // namespace dorvane
