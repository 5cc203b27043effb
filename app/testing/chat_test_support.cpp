/*
 * Turns short calls into the variant maps of engine stream events and history lines, and timeline
 * entries into single lines of text. Each event builder starts from base(), which sets the type,
 * the session and the conversation if there is one, and then adds its own keys. The builders are
 * const and keep nothing between calls, so a test may make events in any order or repeat them.
 * Optional parts that are not given are left out of the map instead of being sent as null.
 */
#include "testing/chat_test_support.h"

namespace dorvane::testing {

ChatEventScript::ChatEventScript(QString sessionId, std::optional<QString> conversationId)
    : sessionId_(std::move(sessionId)), conversationId_(std::move(conversationId)) {}

// Returns a new script and leaves this one as it was, so one test can interleave events of two
// conversations.
ChatEventScript ChatEventScript::inConversation(std::optional<QString> conversationId) const {
  return ChatEventScript(sessionId_, std::move(conversationId));
}

QVariantMap ChatEventScript::base(const char* type) const {
  QVariantMap payload{{QStringLiteral("type"), QString::fromLatin1(type)}, {QStringLiteral("sessionId"), sessionId_}};
  // Tests for presence, not content: an empty conversation id is still sent, while nullopt leaves
  // the key out.
  if (conversationId_) payload.insert(QStringLiteral("conversationId"), *conversationId_);
  return payload;
}

QVariantMap ChatEventScript::messageStart(std::optional<qint64> turnCount) const {
  QVariantMap payload = base("message_start");
  // A turn count of 0 is sent; nullopt alone drops the key.
  if (turnCount) payload.insert(QStringLiteral("turnCount"), *turnCount);
  return payload;
}

QVariantMap ChatEventScript::requestStart(const QString& traceId, qint64 turnCount) const {
  QVariantMap payload = base("stream_request_start");
  payload.insert(QStringLiteral("traceId"), traceId);
  payload.insert(QStringLiteral("turnCount"), turnCount);
  return payload;
}

QVariantMap ChatEventScript::text(const QString& delta) const {
  QVariantMap payload = base("text_delta");
  // The delta is a nested map, so text("Hel") sends {"delta": {"text": "Hel"}}. thinking() nests
  // its text under "thinking" instead.
  payload.insert(QStringLiteral("delta"), QVariantMap{{QStringLiteral("text"), delta}});
  return payload;
}

QVariantMap ChatEventScript::thinking(const QString& delta) const {
  QVariantMap payload = base("thinking_delta");
  payload.insert(QStringLiteral("delta"), QVariantMap{{QStringLiteral("thinking"), delta}});
  return payload;
}

QVariantMap ChatEventScript::toolText(const QString& callId, const QString& delta) const {
  QVariantMap payload = base("tool_text_delta");
  payload.insert(QStringLiteral("toolCallId"), callId);
  // Here the delta is the plain string, unlike the nested map of text() and thinking().
  payload.insert(QStringLiteral("delta"), delta);
  return payload;
}

// The call's id and name are sent even when empty; each other field is sent just when it has been
// set, so a test can play an engine that omits it.
QVariantMap ChatEventScript::toolCall(const ToolCall& call) const {
  QVariantMap payload = base("tool_call");
  payload.insert(QStringLiteral("toolCallId"), call.id);
  payload.insert(QStringLiteral("toolName"), call.name);
  // An invalid variant means no arguments. A valid one holding an empty map is still sent, so the
  // two cases can be told apart.
  if (call.arguments.isValid()) payload.insert(QStringLiteral("arguments"), call.arguments);
  if (!call.status.isEmpty()) payload.insert(QStringLiteral("status"), call.status);
  if (!call.waitReason.isEmpty()) payload.insert(QStringLiteral("wait_reason"), call.waitReason);
  // Sent just when true, whereas toolResult() writes the flag in both cases.
  if (call.isError) payload.insert(QStringLiteral("isError"), true);
  if (!call.title.isEmpty()) payload.insert(QStringLiteral("title"), call.title);
  if (call.turnCount) payload.insert(QStringLiteral("turnCount"), *call.turnCount);
  return payload;
}

QVariantMap ChatEventScript::toolResult(const QString& callId, const QString& content, bool isError) const {
  QVariantMap payload = base("tool_result");
  payload.insert(QStringLiteral("toolCallId"), callId);
  payload.insert(QStringLiteral("content"), content);
  payload.insert(QStringLiteral("isError"), isError);
  return payload;
}

QVariantMap ChatEventScript::approval(const QString& callId, const QString& command) const {
  QVariantMap payload = base("approval");
  // This event names the call "call_id", not "toolCallId" as the tool events do; the key has to
  // stay as it is for the parser to see the wire form.
  payload.insert(QStringLiteral("call_id"), callId);
  payload.insert(QStringLiteral("command"), command);
  return payload;
}

QVariantMap ChatEventScript::snapshot(const QString& phase, const QVariant& message) const {
  QVariantMap payload = base("message");
  payload.insert(QStringLiteral("phase"), phase);
  if (message.isValid()) payload.insert(QStringLiteral("message"), message);
  return payload;
}

QVariantMap ChatEventScript::end(std::optional<QString> error) const {
  QVariantMap payload = base("message_end");
  // An empty error text still puts the key in the event; nullopt ends the message without one.
  if (error) payload.insert(QStringLiteral("error"), *error);
  return payload;
}

QVariantMap historyTextLine(const QString& sessionId, const QString& uuid, bool user, const QString& text) {
  const QString role = user ? QStringLiteral("user") : QStringLiteral("assistant");
  // A user's content is the bare string, while a reply's is a list with one text block, so the two
  // roles exercise different content shapes.
  const QVariant content =
      user ? QVariant(text)
           : QVariant(QVariantList{QVariantMap{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}}});
  return {{QStringLiteral("type"), role},
          {QStringLiteral("uuid"), uuid},
          {QStringLiteral("sessionId"), sessionId},
          {QStringLiteral("timestamp"), QStringLiteral("2026-01-05T09:00:00.000Z")},
          {QStringLiteral("message"), QVariantMap{{QStringLiteral("role"), role}, {QStringLiteral("content"), content}}}};
}

// Tries the entry kinds one after another, as<>() giving null for a kind that doesn't match, and
// ends with "?" for a kind it has no text for. The id comes first, so comparisons also check the
// ids.
QString describeEntry(const ChatEntry& entry) {
  const QString head = entry.id + u' ';
  auto streaming = [](bool on) { return on ? QStringLiteral(" streaming") : QString(); };
  if (const auto* user = entry.as<UserMessageEntry>()) return head + QStringLiteral("user '%1'").arg(user->text);
  if (const auto* reply = entry.as<AssistantReplyEntry>()) {
    return head + QStringLiteral("reply '%1'").arg(reply->content) + streaming(reply->isStreaming);
  }
  if (const auto* thinking = entry.as<ThinkingEntry>()) {
    return head + QStringLiteral("thinking '%1'").arg(thinking->content) + streaming(thinking->isStreaming);
  }
  if (const auto* placeholder = entry.as<StreamingPlaceholderEntry>()) {
    return head + QStringLiteral("placeholder ") + toString(placeholder->activity);
  }
  if (const auto* notice = entry.as<SystemMessageEntry>()) {
    // Both values go into one arg() call, so a "%1" inside the notice text is not replaced in
    // turn.
    return head + QStringLiteral("system %1 '%2'").arg(toString(notice->type), notice->text);
  }
  if (const auto* group = entry.as<ToolCallGroupEntry>()) {
    QStringList calls;
    for (const ToolCallItem& call : group->calls) calls << call.callId + u':' + toString(call.status);
    // A group g1 of tool Bash with calls c1 and c2 reads "g1 group Bash [c1:<status>,
    // c2:<status>]"; a group without calls shows "[]".
    return head + QStringLiteral("group %1 [%2]").arg(group->toolName, calls.join(QStringLiteral(", "))) +
           streaming(group->isStreaming);
  }
  if (const auto* card = entry.as<ResultCardEntry>()) {
    return head + QStringLiteral("card ") + card->card->toolCallId.value_or(QStringLiteral("-"));
  }
  return head + QStringLiteral("?");
}

QStringList describeEntries(const ChatEntryList& entries) {
  QStringList lines;
  // Each pointer is dereferenced unchecked, so the list must hold no null entries.
  for (const ChatEntryPtr& entry : entries) lines << describeEntry(*entry);
  return lines;
}

}  // namespace dorvane::testing
