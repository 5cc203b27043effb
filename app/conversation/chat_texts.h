#pragma once

// The texts the chat recognises: draft session keys, the engine's interruption markers and the service errors
// hidden in a failed run's text.

#include <optional>

#include <QString>

namespace dorvane {

// The home draft's key; "__draft__:" followed by a number names a draft screen's controller.
inline constexpr char kDraftSessionKey[] = "__draft__";
// What the chat shows for an interrupted reply.
inline constexpr char kCancellationText[] = "用户已取消";

// The trimmed key is empty, "__draft__", or "__draft__:" followed by an integer.
bool isDraftChatSessionKey(const QString& key);

// The trimmed text is exactly "[Request interrupted by user]" or "[Request interrupted by user for tool use]".
bool isInterruptMessageSentinel(const QString& text);
// "用户已取消" for a marker; the text unchanged otherwise.
QString normalizeInterruptDisplayText(const QString& text);
// The normalised text, trimmed, is "用户已取消".
bool isCancellationDisplayText(const QString& text);

// The text, lower-cased, holds "http 401", "invalid or expired token" or "unauthorized".
bool isAuthExpiredSignal(const QString& text);
// The text holds (case-sensitive) "insufficient_points", "50007", "积分不足", "HTTP 402" or "Payment Required".
bool isInsufficientPointsSignal(const QString& text);

// The text holds the engine's "too many tool calls in one reply": the model asked for more calls in one reply
// than the engine takes, and the run was stopped.
bool isToolCallLimitSignal(const QString& text);

// The user id in the stored user information ("user_info"): the first of "userId", "id", "user_id", "uid" in its
// "data" object whose text form is not blank; none when there is none or the text cannot be read.
std::optional<QString> chatUserIdOf(const QString& userInfoJson);

}  // namespace dorvane
