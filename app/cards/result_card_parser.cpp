/*
 * Builds a ResultCardData from a live tool-call event or from a tool call in the history. Both
 * entry points turn away other tools by name, settle the trimmed call id and hand the arguments to
 * buildFromArguments, which takes a map or JSON text through normalizeToMap. Without a card type
 * there is no card, and the answer is null rather than an error. Where a field has several
 * spellings, they are tried in list order, so that order decides which value wins.
 */
#include "cards/result_card_parser.h"

#include <nlohmann/json.hpp>

#include "engine_client/lenient_json.h"

namespace dorvane {
namespace {

std::optional<QString> nonEmptyResultCardId(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

}  // namespace

QString ResultCardParser::firstNonEmptyString(const QVariantMap& map, const QStringList& keys) {
  // A null or blank value does not end the search: with " " under "card_type" and "memo" under
  // "cardType" the answer is "memo".
  for (const QString& key : keys) {
    const QVariant value = map.value(key);
    if (isJsonNull(value)) continue;
    const QString text = _stringValue(value).trimmed();
    if (!text.isEmpty()) return text;
  }
  return QString();
}

QVariantMap ResultCardParser::normalizeToMap(const QVariant& value) {
  switch (jsonKind(value)) {
    case JsonKind::map:
      return value.toMap();
    case JsonKind::text: {
      const QString text = value.toString().trimmed();
      if (text.isEmpty()) return {};
      // The last argument turns exceptions off: broken text comes back as a discarded value, which
      // the next line turns into an empty map, as it does arrays and plain values.
      const nlohmann::json decoded = nlohmann::json::parse(text.toStdString(), nullptr, false);
      if (decoded.is_discarded() || !decoded.is_object()) return {};
      return jsonToVariant(decoded).toMap();
    }
    default:
      return {};
  }
}

ResultCardDataPtr ResultCardParser::buildFromArguments(const QVariant& arguments, const QDateTime& time,
                                                       const std::optional<QString>& id) {
  const QVariantMap map = normalizeToMap(arguments);
  if (map.isEmpty()) return nullptr;
  const QString cardType = firstNonEmptyString(map, {QStringLiteral("card_type"), QStringLiteral("cardType")});
  if (cardType.isEmpty()) return nullptr;
  auto card = std::make_shared<ResultCardData>();
  // Without a call id the time names the card: 5 ms after the epoch gives result_card_5000.
  card->id = id.value_or(QStringLiteral("result_card_") + QString::number(time.toMSecsSinceEpoch() * 1000));
  card->cardType = cardType;
  card->title = firstNonEmptyString(map, {QStringLiteral("title")});
  card->summary = firstNonEmptyString(map, {QStringLiteral("summary")});
  card->detail = map.value(QStringLiteral("detail"));
  card->toolCallId = id;
  return card;
}

ResultCardDataPtr ResultCardParser::tryBuildFromToolCallEvent(const QVariantMap& event, const QDateTime& now) {
  if (event.isEmpty()) return nullptr;
  const QString toolName = firstNonEmptyString(
      event, {QStringLiteral("toolName"), QStringLiteral("tool_name"), QStringLiteral("name"), QStringLiteral("tool")});
  if (!isResultCardToolName(toolName)) return nullptr;
  const std::optional<QString> id = nonEmptyResultCardId(
      firstNonEmptyString(event, {QStringLiteral("id"), QStringLiteral("toolCallId"), QStringLiteral("tool_call_id"),
                                  QStringLiteral("callId"), QStringLiteral("call_id")}));
  QVariant arguments;
  for (const QString& key : {QStringLiteral("arguments"), QStringLiteral("input"), QStringLiteral("params"),
                             QStringLiteral("toolInput"), QStringLiteral("tool_input")}) {
    // A null moves on to the next key, but an empty map or string stops the search, and
    // buildFromArguments then returns no card.
    if (!isJsonNull(event.value(key))) {
      arguments = event.value(key);
      break;
    }
  }
  return buildFromArguments(arguments, now, id);
}

ResultCardDataPtr ResultCardParser::tryBuildFromHistoryToolCall(const QVariant& arguments,
                                                                const std::optional<QString>& result,
                                                                const QDateTime& time, const QString& toolCallId,
                                                                const QString& toolName) {
  if (!isResultCardToolName(toolName)) return nullptr;
  const std::optional<QString> id = nonEmptyResultCardId(toolCallId);
  const QString resultText = result.value_or(QString()).trimmed();
  if (!resultText.isEmpty()) {
    // The result is tried first but counts only when it yields a card: one holding just a title
    // has no card type, so the arguments are used instead.
    const QVariantMap fromResult = normalizeToMap(resultText);
    if (!fromResult.isEmpty()) {
      if (ResultCardDataPtr card = buildFromArguments(fromResult, time, id)) return card;
    }
  }
  return buildFromArguments(arguments, time, id);
}

}  // namespace dorvane
