/*
 * Builds the one-line summary of an automation call: the mode in the input selects the wording and
 * the fields that follow it, and the title and the grey header both show that line.
 */
#include "timeline/tools/automation_tool_renderer.h"

#include "timeline/tools/file_tool_renderer_utils.h"

namespace dorvane {

QString AutomationToolRenderer::summaryFor(const QVariant& input) const {
  const auto field = [&input](const char* key) {
    return FileToolRendererUtils::stringField(input, {QString::fromLatin1(key)});
  };
  // Lower-cased so that "DELETE" selects the delete branch; an absent or unlisted mode ends in the
  // last one.
  const QString mode = field("mode").toLower();
  QStringList parts;
  if (mode == QStringLiteral("list")) {
    parts << QStringLiteral("自动化列表");
  } else if (mode == QStringLiteral("view")) {
    parts << QStringLiteral("查看自动化") << field("id");
  } else if (mode == QStringLiteral("delete")) {
    parts << QStringLiteral("删除自动化") << field("id");
  } else if (mode == QStringLiteral("create")) {
    parts << QStringLiteral("创建自动化") << field("name") << field("schedule");
  } else if (mode == QStringLiteral("update")) {
    parts << QStringLiteral("更新自动化") << field("id") << field("name") << field("schedule") << field("status");
  } else {
    parts << title();
  }
  // Drops empty fields so the join leaves no wider gap: an update with just an id and a status
  // gives "更新自动化  job-3  PAUSED".
  parts.removeAll(QString());
  return parts.join(QStringLiteral("  "));
}

QString AutomationToolRenderer::titleFor(const ToolCallItem& call) const { return summaryFor(call.input); }

ToolHeaderTitle AutomationToolRenderer::buildHeaderTitle(const ToolCallItem& call) const {
  return ToolHeaderTitle::greyLine(titleFor(call));
}

}  // namespace dorvane
