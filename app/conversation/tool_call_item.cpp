#include "conversation/tool_call_item.h"

namespace dorvane {

QString toString(ToolCallStatus status) {
  switch (status) {
    case ToolCallStatus::pending: return QStringLiteral("pending");
    case ToolCallStatus::streaming: return QStringLiteral("streaming");
    case ToolCallStatus::awaitingApproval: return QStringLiteral("awaitingApproval");
    case ToolCallStatus::awaitingUserResponse: return QStringLiteral("awaitingUserResponse");
    case ToolCallStatus::completed: return QStringLiteral("completed");
    case ToolCallStatus::error: return QStringLiteral("error");
  }
  return {};
}
QVariantMap toVariantMap(const ToolCallItem& call) {
  return {{QStringLiteral("id"), call.id},
          {QStringLiteral("callId"), call.callId},
          {QStringLiteral("toolName"), call.toolName},
          {QStringLiteral("toolTitle"), call.toolTitle},
          {QStringLiteral("input"), call.input},
          {QStringLiteral("streamedText"), call.streamedText},
          {QStringLiteral("resultContent"), call.resultContent ? QVariant(*call.resultContent) : QVariant()},
          {QStringLiteral("isError"), call.isError},
          {QStringLiteral("status"), toString(call.status)},
          {QStringLiteral("failed"), call.failed()},
          {QStringLiteral("startedAt"), call.startedAt},
          {QStringLiteral("completedAt"), call.completedAt ? QVariant(*call.completedAt) : QVariant()}};
}

}  // namespace dorvane
