/*
 * Reads an event's session data by trying alternative key spellings with the lenient readers, and
 * tells whether that data belongs to a wanted session.
 */
#include "engine_client/session_context.h"

#include "engine_client/lenient_json.h"

namespace dorvane {

BorvikSessionContext BorvikSessionContext::fromPayload(const QVariantMap& payload) {
  // List order is precedence: with both "sessionId" and "session_key" usable, the former wins.
  // Being static, the lists are built once, not for each event.
  static const QStringList kSessionKeys = {QStringLiteral("sessionId"), QStringLiteral("session_id"),
                                           QStringLiteral("sessionKey"), QStringLiteral("session_key")};
  static const QStringList kConversationKeys = {QStringLiteral("conversationId"), QStringLiteral("conversation_id")};
  static const QStringList kTraceKeys = {QStringLiteral("traceId"), QStringLiteral("trace_id")};
  static const QStringList kTurnKeys = {QStringLiteral("turnCount"), QStringLiteral("turn_count")};
  static const QStringList kModelKeys = {QStringLiteral("model")};
  static const QStringList kTransitionKeys = {QStringLiteral("transition")};

  BorvikSessionContext context;
  context.sessionId = _firstNullableString(payload, kSessionKeys);
  context.conversationId = _firstNullableString(payload, kConversationKeys);
  context.traceId = _firstNullableString(payload, kTraceKeys);
  context.turnCount = _firstInt(payload, kTurnKeys);
  context.model = _firstNullableString(payload, kModelKeys);
  context.transition = _firstNullableString(payload, kTransitionKeys);
  return context;
}

bool BorvikSessionContext::matchesSession(const QString& id) const {
  const QString wanted = id.trimmed();
  if (wanted.isEmpty()) return true;
  // An absent session id equals no string, so a filter on "s1" also turns away events that name no
  // session at all.
  return sessionId == wanted;
}

}  // namespace dorvane
