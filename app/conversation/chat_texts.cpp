/*
 * Matches chat texts and session keys against fixed markers, and reads a user id out of stored
 * JSON. The display checks build on the sentinel test, so a marker added there also changes what
 * is normalised and what counts as a cancellation. The functions keep no state, and what matches
 * nothing gives false, the unchanged text or no value.
 */
#include "conversation/chat_texts.h"

#include "backend/json_text.h"

namespace dorvane {

bool isDraftChatSessionKey(const QString& key) {
  const QString trimmed = key.trimmed();
  if (trimmed.isEmpty() || trimmed == QLatin1String(kDraftSessionKey)) return true;
  const QString prefix = QLatin1String(kDraftSessionKey) + u':';
  if (!trimmed.startsWith(prefix)) return false;
  bool isNumber = false;
  // The parsed number is dropped; only whether the whole rest converts counts. An empty rest or
  // "x" is refused, "-1" passes, and so does not a number too large for 64 bits.
  trimmed.mid(prefix.size()).toLongLong(&isNumber);
  return isNumber;
}

bool isInterruptMessageSentinel(const QString& text) {
  // A view: a streamed reply of megabytes is looked at after every piece, and a trimmed copy would copy it whole.
  const QStringView trimmed = QStringView(text).trimmed();
  return trimmed == QLatin1String("[Request interrupted by user]") ||
         trimmed == QLatin1String("[Request interrupted by user for tool use]");
}

QString normalizeInterruptDisplayText(const QString& text) {
  return isInterruptMessageSentinel(text) ? QString::fromUtf8(kCancellationText) : text;
}

bool isCancellationDisplayText(const QString& text) {
  return isInterruptMessageSentinel(text) || QStringView(text).trimmed() == QString::fromUtf8(kCancellationText);
}

bool isAuthExpiredSignal(const QString& text) {
  const QString lower = text.toLower();
  return lower.contains(QLatin1String("http 401")) || lower.contains(QLatin1String("invalid or expired token")) ||
         lower.contains(QLatin1String("unauthorized"));
}

bool isInsufficientPointsSignal(const QString& text) {
  if (text.isEmpty()) return false;
  for (const char* marker : {"insufficient_points", "50007", "积分不足", "HTTP 402", "Payment Required"}) {
    // Decoded as UTF-8 because one marker is Chinese; read as Latin-1 it would match nothing.
    if (text.contains(QString::fromUtf8(marker))) return true;
  }
  return false;
}

bool isToolCallLimitSignal(const QString& text) { return text.contains(QLatin1String("too many tool calls in one reply")); }

std::optional<QString> chatUserIdOf(const QString& userInfoJson) {
  if (userInfoJson.trimmed().isEmpty()) return std::nullopt;
  try {
    const Json info = parseJsonText(userInfoJson.toUtf8());
    const Json& data = member(info, "data");
    for (const char* key : {"userId", "id", "user_id", "uid"}) {
      const Json& value = member(data, key);
      if (value.is_null()) continue;
      // Numbers become text too, so {"uid":42} gives "42". A blank value does not end the search:
      // the next key is tried.
      const QString id = textOf(value).trimmed();
      if (!id.isEmpty()) return id;
    }
  } catch (...) {
  }
  // Also reached when parsing threw, so unreadable user information looks the same as having no
  // id.
  return std::nullopt;
}

}  // namespace dorvane
