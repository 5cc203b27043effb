#pragma once

// Turns a ShowCard tool call into a result card, live (from the controller's tool-call event) or from a
// reloaded conversation's history. The call's arguments ("card_type" or "cardType", "title", "summary",
// "detail") may come decoded or as the JSON text of an object. Nothing here fails: what is no card gives none.

#include <optional>

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include "cards/result_card_data.h"
#include "cards/result_card_type_meta.h"

namespace dorvane {

class ResultCardParser {
 public:
  // `event`: a map with "toolName", "arguments" and "id" (other producers use "tool_name", "name", "tool";
  // "input", "params", "toolInput", "tool_input"; "toolCallId", "tool_call_id", "callId", "call_id").
  // None for an empty map, another tool or arguments without a card type.
  static ResultCardDataPtr tryBuildFromToolCallEvent(const QVariantMap& event, const QDateTime& now);
  // A stored call: its arguments, the text of its result (a result that is itself a card's JSON wins over the
  // arguments), its time, id and tool name. None for another tool or arguments without a card type.
  static ResultCardDataPtr tryBuildFromHistoryToolCall(const QVariant& arguments, const std::optional<QString>& result,
                                                       const QDateTime& time, const QString& toolCallId,
                                                       const QString& toolName);

  // The first of `keys` whose value, in its text form and trimmed, is not empty; else the empty text.
  static QString firstNonEmptyString(const QVariantMap& map, const QStringList& keys);
  // A map as it is; the JSON text of an object decoded; anything else the empty map.
  static QVariantMap normalizeToMap(const QVariant& value);

 private:
  static ResultCardDataPtr buildFromArguments(const QVariant& arguments, const QDateTime& time,
                                              const std::optional<QString>& id);
};

}  // namespace dorvane
