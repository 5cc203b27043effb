/*
 * Builds immutable conversation entries from little more than an id, so that a test spells out
 * just what matters to it. Every builder passes its id and an E through fields(), which fills in
 * the part common to all kinds, and then adds its own text, type or streaming flag.
 */
#pragma once

// Entries for the timeline's tests: one letter a kind, with the round index and streaming flag the grouping and
// the action bar read.
#include <optional>

#include "conversation/chat_entry.h"

namespace dorvane::timeline_testing {

// Entries made without one share round 1, so a plain list of them forms a single round. Set round
// to nullopt for an entry that belongs to none.
struct E {
  std::optional<qint64> round = 1;
  std::optional<QString> conversationId = std::nullopt;
};

inline ChatEntryFields fields(const QString& id, E e = {}) {
  ChatEntryFields f;
  f.id = id;
  // One fixed moment for every entry, in UTC so that it does not vary with the machine; order in a
  // list therefore cannot come from the times.
  f.timestamp = QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC);
  f.roundIndex = e.round;
  f.conversationId = e.conversationId;
  return f;
}
inline ChatEntryPtr user(const QString& id, const QString& text = QStringLiteral("问题"), E e = {}) {
  return std::make_shared<const UserMessageEntry>(fields(id, e), text, QList<AttachmentRef>{}, QList<UserMessagePart>{});
}
inline ChatEntryPtr reply(const QString& id, const QString& content = QStringLiteral("回答"), bool streaming = false,
                          E e = {}) {
  return std::make_shared<const AssistantReplyEntry>(fields(id, e), content, streaming);
}
inline ChatEntryPtr thinking(const QString& id, bool streaming = false, E e = {}) {
  return std::make_shared<const ThinkingEntry>(fields(id, e), QStringLiteral("想一想"), streaming);
}
inline ChatEntryPtr placeholder(const QString& id, E e = {}) {
  return std::make_shared<const StreamingPlaceholderEntry>(fields(id, e), StreamingActivity::generating);
}
inline ChatEntryPtr note(const QString& id, SystemMessageType type = SystemMessageType::interrupted, E e = {}) {
  return std::make_shared<const SystemMessageEntry>(fields(id, e), type, QString());
}
inline ChatEntryPtr card(const QString& id, const QString& type = QStringLiteral("legal_consult"), E e = {}) {
  auto data = std::make_shared<ResultCardData>();
  data->id = id;
  data->cardType = type;
  data->title = QStringLiteral("卡片 ") + id;
  data->summary = QStringLiteral("摘要");
  return std::make_shared<const ResultCardEntry>(fields(id, e), data);
}
inline ChatEntryPtr tools(const QString& id, bool streaming = false, E e = {}) {
  ToolCallItem call;
  // Derived from the group's id, so groups with different ids have different calls: "t" gives
  // "t-1" and "call-t".
  call.id = id + QStringLiteral("-1");
  call.callId = QStringLiteral("call-") + id;
  call.toolName = QStringLiteral("Read");
  // Follows the same flag as the group below, so the call and its group agree on whether they are
  // still streaming.
  call.status = streaming ? ToolCallStatus::streaming : ToolCallStatus::completed;
  return std::make_shared<const ToolCallGroupEntry>(fields(id, e), call.toolName, QList<ToolCallItem>{call}, streaming);
}

}  // namespace dorvane::timeline_testing
