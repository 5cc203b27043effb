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
  QVariantMap map{{QStringLiteral("id"), call.id},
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
  if (!call.inputCut.isEmpty()) map.insert(QStringLiteral("inputCut"), call.inputCut);
  return map;
}

bool isWholeInputOf(const QVariant& whole, const ToolCallItem& call) {
  if (whole.typeId() != QMetaType::QVariantMap || call.input.typeId() != QMetaType::QVariantMap) return false;
  const QVariantMap wholeMap = whole.toMap();
  const QVariantMap start = call.input.toMap();
  for (auto cut = call.inputCut.begin(); cut != call.inputCut.end(); ++cut) {
    const QVariant value = wholeMap.value(cut.key());
    if (value.typeId() != QMetaType::QString) return false;
    const QString text = value.toString();
    const qint64 bytes = cut.value().toMap().value(QStringLiteral("bytes")).toLongLong();
    if (!text.startsWith(start.value(cut.key()).toString()) || QStringView(text).toUtf8().size() != bytes) return false;
  }
  return true;
}

std::optional<qint64> wholeLinesOf(const ToolCallItem& call, const QString& key) {
  const auto cut = call.inputCut.find(key);
  if (cut == call.inputCut.end()) return std::nullopt;
  return cut.value().toMap().value(QStringLiteral("lines")).toLongLong();
}

}  // namespace dorvane
