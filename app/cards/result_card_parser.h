#pragma once

// Turns a ShowCard tool call into a result card, live (from the controller's tool-call event) or from a
// reloaded conversation's history. For now a card carries the call's id and its arguments as they came (as its
// detail); reading the card's type, title and summary out of the arguments comes with the result-card views.

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include "cards/result_card_data.h"

namespace dorvane {

// True when the trimmed, lower-cased name is "showcard".
bool isResultCardToolName(const QString& toolName);

class ResultCardParser {
 public:
  // `event`: a map with "toolName", "arguments" and "id" (other producers may use "tool_name", "input", ...).
  // None for an empty map or another tool.
  static ResultCardDataPtr tryBuildFromToolCallEvent(const QVariantMap& event, const QDateTime& now);
  // None for another tool.
  static ResultCardDataPtr tryBuildFromHistoryToolCall(const QVariant& arguments, const std::optional<QString>& result,
                                                       const QDateTime& time, const QString& toolCallId,
                                                       const QString& toolName);

 private:
  static ResultCardDataPtr build(const QVariant& arguments, const QDateTime& time, const std::optional<QString>& id);
};

}  // namespace dorvane
