/*
 * Builds the header line and the content preview for a file write. The header joins the action,
 * the path if one is found and the line counts if they are known, while the preview shows the
 * written content and not the tool's answer.
 */
#include "timeline/tools/write_tool_renderer.h"

#include "timeline/tools/file_tool_renderer_utils.h"

namespace dorvane {

QString WriteToolRenderer::doneActionFor(const ToolCallItem& call) {
  // The answer counts as much as the name, and lower-casing makes "Created" match "create".
  const QString said = (call.toolName + QStringLiteral(" ") + outputTextOf(call)).toLower();
  // "overwritten" is named on its own: it does not contain "overwrite".
  if (said.contains(QStringLiteral("overwrite")) || said.contains(QStringLiteral("overwritten")) ||
      said.contains(QStringLiteral("覆盖"))) {
    return QStringLiteral("覆盖");
  }
  // Tested after overwriting, so an answer that mentions both counts as an overwrite; one that
  // mentions neither falls through to the plain write below.
  if (said.contains(QStringLiteral("create")) || said.contains(QStringLiteral("新建")) ||
      said.contains(QStringLiteral("创建"))) {
    return QStringLiteral("创建");
  }
  return QStringLiteral("写入");
}

ToolHeaderTitle WriteToolRenderer::buildHeaderTitle(const ToolCallItem& call) const {
  ToolHeaderTitle header = ToolHeaderTitle::segmented(actionFor(call, doneActionFor(call), QStringLiteral("写入失败")));
  const QString path = FileToolRendererUtils::pathFor(call);
  if (!path.isEmpty()) header.append(path, ToolTitleSegment::Style::path);
  if (const std::optional<FileToolDiffCounts> counts = FileToolRendererUtils::diffCountsFor(call)) {
    header.appendCounts(counts->added, counts->removed);
  }
  return header;
}

ToolPanel WriteToolRenderer::buildOutput(const ToolCallItem& call) const {
  const QString content = FileToolRendererUtils::writeContentFor(call);
  // Trimming a view copies nothing, and the panel still receives the content with its outer
  // blanks.
  if (QStringView(content).trimmed().isEmpty()) return {};
  return WritePreviewPanel{content};
}

// Asked for every call shown, shut or open: found without copying the content.
bool WriteToolRenderer::shouldShowOutput(const ToolCallItem& call) const {
  return FileToolRendererUtils::hasWriteContent(call);
}

}  // namespace dorvane
