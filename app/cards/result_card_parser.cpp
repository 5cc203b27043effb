#include "cards/result_card_parser.h"

#include "engine_client/lenient_json.h"

namespace dorvane {
namespace {

std::optional<QString> nonEmpty(QString text) {
  text = text.trimmed();
  if (text.isEmpty()) return std::nullopt;
  return text;
}

}  // namespace

bool isResultCardToolName(const QString& toolName) {
  return toolName.trimmed().toLower() == QStringLiteral("showcard");
}

ResultCardDataPtr ResultCardParser::tryBuildFromToolCallEvent(const QVariantMap& event, const QDateTime& now) {
  if (event.isEmpty()) return nullptr;
  const QString toolName = _firstString(event, {QStringLiteral("toolName"), QStringLiteral("tool_name"),
                                                QStringLiteral("name"), QStringLiteral("tool")});
  if (!isResultCardToolName(toolName)) return nullptr;
  const std::optional<QString> id = nonEmpty(
      _firstString(event, {QStringLiteral("id"), QStringLiteral("toolCallId"), QStringLiteral("tool_call_id"),
                           QStringLiteral("callId"), QStringLiteral("call_id")}));
  QVariant arguments;
  for (const QString& key : {QStringLiteral("arguments"), QStringLiteral("input"), QStringLiteral("params"),
                             QStringLiteral("toolInput"), QStringLiteral("tool_input")}) {
    if (!isJsonNull(event.value(key))) {
      arguments = event.value(key);
      break;
    }
  }
  return build(arguments, now, id);
}

ResultCardDataPtr ResultCardParser::tryBuildFromHistoryToolCall(const QVariant& arguments,
                                                                const std::optional<QString>& result,
                                                                const QDateTime& time, const QString& toolCallId,
                                                                const QString& toolName) {
  Q_UNUSED(result);
  if (!isResultCardToolName(toolName)) return nullptr;
  return build(arguments, time, nonEmpty(toolCallId));
}

ResultCardDataPtr ResultCardParser::build(const QVariant& arguments, const QDateTime& time,
                                          const std::optional<QString>& id) {
  auto card = std::make_shared<ResultCardData>();
  card->id = id.value_or(QStringLiteral("result_card_") + QString::number(time.toMSecsSinceEpoch() * 1000));
  card->detail = arguments;
  card->toolCallId = id;
  return card;
}

}  // namespace dorvane
