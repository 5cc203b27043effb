/*
 * Builds a read call's header from an action word that depends on the call's outcome, the path in
 * its own style when one is found, and the line range in secondary style.
 */
#include "timeline/tools/read_tool_renderer.h"

#include "timeline/tools/file_tool_renderer_utils.h"

namespace dorvane {

ToolHeaderTitle ReadToolRenderer::buildHeaderTitle(const ToolCallItem& call) const {
  ToolHeaderTitle header = ToolHeaderTitle::segmented(actionFor(call, QStringLiteral("已读取"), QStringLiteral("读取失败")));
  const QString path = FileToolRendererUtils::pathFor(call);
  if (!path.isEmpty()) header.append(path, ToolTitleSegment::Style::path);
  header.append(FileToolRendererUtils::lineRangeFor(call), ToolTitleSegment::Style::secondary);
  return header;
}

}  // namespace dorvane
