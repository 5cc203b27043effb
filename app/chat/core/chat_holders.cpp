/*
 * Holds the chat's shared values and announces their changes with the previous and the current
 * value. The setters that have a change signal go through replace(), which compares first and
 * stays silent when nothing differs.
 */
#include "chat/core/chat_holders.h"

#include "conversation/chat_texts.h"

namespace dorvane {
namespace {

template <typename T, typename Emit>
void replace(T& held, const T& next, Emit emitChange) {
  if (held == next) return;
  // The new value is in place before the signal goes out, so a listener that calls the getter
  // already reads it.
  const T previous = std::exchange(held, next);
  emitChange(previous, held);
}

}  // namespace

ChatHolders::ChatHolders(QObject* parent) : QObject(parent), sessionKey_(QString::fromLatin1(kDraftSessionKey)) {}

void ChatHolders::setSessionKey(const QString& key) {
  replace(sessionKey_, key, [this](const QString& a, const QString& b) { emit sessionKeyChanged(a, b); });
}

void ChatHolders::setStreamingSessions(const QSet<QString>& sessions) {
  replace(streaming_, sessions, [this](const auto& a, const auto& b) { emit streamingSessionsChanged(a, b); });
}

void ChatHolders::setCompletedSessions(const QSet<QString>& sessions) {
  // Stored without a signal: the class declares none for this set.
  completed_ = sessions;
}

void ChatHolders::setEphemeralTaskSessions(const QSet<QString>& sessions) {
  replace(ephemeralTasks_, sessions, [this](const auto& a, const auto& b) { emit ephemeralTaskSessionsChanged(a, b); });
}

}  // namespace dorvane
