#pragma once

// The session data of one engine event, read leniently from the event's (flattened) payload. Every typed stream
// event carries one; the per-session streams filter on it.

#include <optional>

#include <QString>
#include <QVariantMap>

namespace dorvane {

struct BorvikSessionContext {
  std::optional<QString> sessionId;       // "sessionId", "session_id", "sessionKey", "session_key"
  std::optional<QString> conversationId;  // "conversationId", "conversation_id"
  std::optional<QString> traceId;         // "traceId", "trace_id"
  std::optional<qint64> turnCount;        // "turnCount", "turn_count"
  std::optional<QString> model;           // "model"
  std::optional<QString> transition;      // "transition"

  // Each text is the first usable value among its keys as text, trimmed, absent when that is empty; the turn
  // count the first usable value as an integer. Never fails.
  static BorvikSessionContext fromPayload(const QVariantMap& payload);

  // A blank id matches every context; any other id (trimmed) only a context with exactly that session id.
  bool matchesSession(const QString& sessionId) const;

  bool operator==(const BorvikSessionContext&) const = default;
};

}  // namespace dorvane
