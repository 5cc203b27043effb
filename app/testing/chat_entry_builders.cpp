/*
 * Builds finished timeline entries from a few strings, filling in the rest with fixed values. Each
 * public builder gets its common fields from fieldsOf() and wraps the entry in a shared pointer to
 * const, so a test can put the same entry in several lists but cannot alter it.
 */
#include "testing/chat_entry_builders.h"

#include <memory>

namespace dorvane::testing {
namespace {

// Entries share one fixed time, 2026-01-05 09:00 UTC, so results don't depend on the real clock,
// and time alone cannot order them.
ChatEntryFields fieldsOf(const QString& id, std::optional<QString> conversationId = std::nullopt) {
  ChatEntryFields fields;
  fields.id = id;
  fields.timestamp = QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC);
  fields.conversationId = std::move(conversationId);
  return fields;
}

}  // namespace

ChatEntryPtr userEntry(const QString& id, const QString& text, std::optional<QString> conversationId) {
  return std::make_shared<const UserMessageEntry>(fieldsOf(id, std::move(conversationId)), text,
                                                  QList<AttachmentRef>{}, QList<UserMessagePart>{});
}

ChatEntryPtr replyEntry(const QString& id, const QString& content, std::optional<QString> conversationId) {
  return std::make_shared<const AssistantReplyEntry>(fieldsOf(id, std::move(conversationId)), content, false);
}

ChatEntryPtr systemEntry(const QString& id, SystemMessageType type, const QString& text) {
  return std::make_shared<const SystemMessageEntry>(fieldsOf(id), type, text);
}

ChatEntryPtr thinkingEntry(const QString& id, const QString& content) {
  return std::make_shared<const ThinkingEntry>(fieldsOf(id), content, false);
}

// The card and its entry carry the same id. No tool call id is set here.
ChatEntryPtr cardEntry(const QString& id, const QString& title, const QString& summary, const QString& cardType) {
  auto card = std::make_shared<ResultCardData>();
  card->id = id;
  card->cardType = cardType;
  card->title = title;
  card->summary = summary;
  return std::make_shared<const ResultCardEntry>(fieldsOf(id), card);
}

ChatEntryPtr toolGroupEntry(const QString& id, const QString& callId, const QString& toolName, ToolCallStatus status) {
  ToolCallItem call;
  // Derived so that the item's id differs from the group's: group "g1" holds call "g1-call",
  // whatever callId is.
  call.id = id + QStringLiteral("-call");
  call.callId = callId;
  call.toolName = toolName;
  call.status = status;
  return std::make_shared<const ToolCallGroupEntry>(fieldsOf(id), toolName, QList<ToolCallItem>{call}, false);
}

}  // namespace dorvane::testing
