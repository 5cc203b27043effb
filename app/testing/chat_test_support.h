#pragma once

// What the chat's tests share: stream events of one session in the engine's wire form (for
// FakeEngineClient::deliverStreamEvent, so they go through the real event parser), a line of a session's history
// as the engine reads it back, and a one-line text of a timeline entry that table tests compare.
//
//   ChatEventScript events(QStringLiteral("s-1"), QStringLiteral("c1"));
//   engine.deliverStreamEvent(events.text(QStringLiteral("Hel")));
//   EXPECT_THAT(describeEntries(controller->state()->entries), ElementsAre("reply-3 reply 'Hel' streaming"));
#include <optional>

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include "conversation/chat_entry_list.h"

namespace dorvane::testing {

class ChatEventScript {
 public:
  explicit ChatEventScript(QString sessionId, std::optional<QString> conversationId = std::nullopt);

  // The same session, another conversation (none: events without one).
  ChatEventScript inConversation(std::optional<QString> conversationId) const;

  QVariantMap messageStart(std::optional<qint64> turnCount = std::nullopt) const;
  QVariantMap requestStart(const QString& traceId, qint64 turnCount) const;
  QVariantMap text(const QString& delta) const;
  QVariantMap thinking(const QString& delta) const;
  QVariantMap toolText(const QString& callId, const QString& delta) const;
  struct ToolCall {
    QString id;
    QString name;
    QVariant arguments = QVariant();
    QString status = QString();      // "pending", "running" or none
    QString waitReason = QString();  // "approval", "user_input" or none
    bool isError = false;
    QString title = QString();
    std::optional<qint64> turnCount = std::nullopt;
  };
  QVariantMap toolCall(const ToolCall& call) const;
  QVariantMap toolResult(const QString& callId, const QString& content, bool isError = false) const;
  QVariantMap approval(const QString& callId, const QString& command) const;
  // `phase`: the wire word ("error", "interruption", "max_turns_reached", ...).
  QVariantMap snapshot(const QString& phase, const QVariant& message) const;
  QVariantMap end(std::optional<QString> error = std::nullopt) const;

 private:
  QVariantMap base(const char* type) const;

  QString sessionId_;
  std::optional<QString> conversationId_;
};

// A history line of a user message or of a reply with one text block, as "sessionGetHistory" answers it.
QVariantMap historyTextLine(const QString& sessionId, const QString& uuid, bool user, const QString& text);

// "<id> <kind> …": user 'text'; reply/thinking 'content' [streaming]; placeholder <activity>;
// system <type> 'text'; group <tool> [<callId>:<status>, …] [streaming]; card <toolCallId>.
QString describeEntry(const ChatEntry& entry);
QStringList describeEntries(const ChatEntryList& entries);

}  // namespace dorvane::testing
