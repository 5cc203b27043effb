/*
 * Builds a one-line title from whatever a search call supplies: fragments are collected in a fixed
 * order, the empty ones dropped and the rest joined with two spaces, so a missing query, date or
 * limit leaves no gap.
 */
#include "timeline/tools/conversation_search_tool_renderer.h"

#include "timeline/tools/file_tool_renderer_utils.h"

namespace dorvane {
namespace {

QString dateRange(const QString& start, const QString& end) {
  if (!start.isEmpty() && !end.isEmpty()) return start + QStringLiteral(" - ") + end;
  if (!end.isEmpty()) return QStringLiteral("至 ") + end;
  if (!start.isEmpty()) return start + QStringLiteral(" 起");
  return {};
}

}  // namespace

QString ConversationSearchToolRenderer::titleFor(const ToolCallItem& call) const {
  using Utils = FileToolRendererUtils;
  const QString query = Utils::stringField(call.input, {QStringLiteral("query")});
  const QString start = Utils::stringField(call.input, {QStringLiteral("start_date"), QStringLiteral("startDate")});
  const QString end = Utils::stringField(call.input, {QStringLiteral("end_date"), QStringLiteral("endDate")});
  // dateRange gives empty text when both bounds are missing, and that entry has to go before the
  // join or a lone limit would start with two spaces.
  QStringList details{dateRange(start, end)};
  if (const std::optional<qint64> limit = Utils::intField(call.input, {QStringLiteral("limit")})) {
    details << QStringLiteral("limit: ") + QString::number(*limit);
  }
  details.removeAll(QString());
  // A call that ended well with query q, only an end date E and limit 5 reads "已搜索对话记录  q  至 E
  // limit: 5".
  QStringList parts{actionFor(call, QStringLiteral("已搜索对话记录"), QStringLiteral("搜索对话记录失败")), query,
                    details.join(QStringLiteral("  "))};
  parts.removeAll(QString());
  return parts.join(QStringLiteral("  "));
}

}  // namespace dorvane
