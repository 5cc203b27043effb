#pragma once

// A file-name search: the searched directory and pattern, and the found files as a list.
#include "timeline/tools/default_tool_renderer.h"

namespace dorvane {

class GlobToolRenderer : public DefaultToolRenderer {
 public:
  GlobToolRenderer() : DefaultToolRenderer({QStringLiteral("搜索文件"), QString::fromLatin1(toolicons::kSearch)}) {}
  QString titleFor(const ToolCallItem& call) const override;
  ToolPanel buildOutput(const ToolCallItem& call) const override;
  bool shouldShowOutput(const ToolCallItem& call) const override;

  // The found paths: from JSON when the answer is JSON, else the answer's lines that look like paths.
  static QStringList pathsFor(const QString& outputText);
};

}  // namespace dorvane
