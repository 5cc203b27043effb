#include "timeline/tools/tool_call_record.h"

#include "engine_client/lenient_json.h"

namespace dorvane {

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
  if (!isJsonNull(input)) item.input = input;
  item.streamedText = call.value(QStringLiteral("streamedText")).toString();
  const QVariant result = call.value(QStringLiteral("resultContent"));
  if (!isJsonNull(result)) item.resultContent = result.toString();
  item.isError = call.value(QStringLiteral("isError")).toBool();
  item.status = toolCallStatusFromName(call.value(QStringLiteral("status")).toString());
  return item;
}

}  // namespace dorvane
