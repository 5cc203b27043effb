#include "timeline/tools/tool_call_record.h"

#include <cmath>

#include "engine_client/lenient_json.h"

namespace dorvane {
namespace {

// JavaScript has one number type, so whole numbers of the arguments come back from QML as reals; they are made
// whole again so that an input shows "limit": 20, as the model sent it, not 20.0.
QVariant wholeNumbersRestored(const QVariant& value) {
  switch (jsonKind(value)) {
    case JsonKind::real: {
      const double number = value.toDouble();
      constexpr double kExact = 9007199254740992.0;  // 2^53: beyond it a real holds no exact whole number
      if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) <= kExact) {
        return QVariant(static_cast<qint64>(number));
      }
      return value;
    }
    case JsonKind::list: {
      QVariantList list;
      for (const QVariant& element : value.toList()) list.append(wholeNumbersRestored(element));
      return list;
    }
    case JsonKind::map: {
      QVariantMap map = _asMap(value);
      for (auto it = map.begin(); it != map.end(); ++it) it.value() = wholeNumbersRestored(it.value());
      return map;
    }
    default:
      return value;
  }
}

}  // namespace

ToolCallStatus toolCallStatusFromName(const QString& name) {
  for (ToolCallStatus status : {ToolCallStatus::pending, ToolCallStatus::streaming, ToolCallStatus::awaitingApproval,
                                ToolCallStatus::awaitingUserResponse, ToolCallStatus::completed, ToolCallStatus::error}) {
    if (toString(status) == name) return status;
  }
  return ToolCallStatus::streaming;
}

ToolCallItem toolCallFromVariant(const QVariantMap& call) {
  ToolCallItem item;
  item.id = call.value(QStringLiteral("id")).toString();
  item.callId = call.value(QStringLiteral("callId")).toString();
  item.toolName = call.value(QStringLiteral("toolName")).toString();
  item.toolTitle = call.value(QStringLiteral("toolTitle")).toString();
  const QVariant input = call.value(QStringLiteral("input"));
  if (!isJsonNull(input)) item.input = wholeNumbersRestored(input);
  item.inputCut = call.value(QStringLiteral("inputCut")).toMap();
  item.streamedText = call.value(QStringLiteral("streamedText")).toString();
  const QVariant result = call.value(QStringLiteral("resultContent"));
  if (!isJsonNull(result)) item.resultContent = result.toString();
  item.isError = call.value(QStringLiteral("isError")).toBool();
  item.status = toolCallStatusFromName(call.value(QStringLiteral("status")).toString());
  return item;
}

}  // namespace dorvane
