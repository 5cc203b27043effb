/*
 * Reads the engine's session list, keeps it as raw_, and derives from it one list for case views
 * and one for the history. invalidate() starts a read, and reload() brings the answer to setRaw(),
 * which stores it and calls derive(). Changes to the hidden ids go straight to derive(), so they
 * cost no engine call. A generation counter tells a current answer from a stale one.
 */
#include "chat/core/chat_history_lists.h"

#include <QPointer>

#include "backend/log_printer.h"
#include "chat/core/chat_holders.h"
#include "engine_client/engine_client.h"

namespace dorvane {
namespace {

// Upper bound of the accepted range: a session stamped 9'000'000'000'000'000 lies above it and is
// listed without a date.
constexpr qint64 kLatestListedMilliseconds = 8'640'000'000'000'000;

QSet<QString> trimmedIds(const QSet<QString>& ids) {
  QSet<QString> trimmed;
  for (const QString& id : ids) {
    const QString value = id.trimmed();
    if (!value.isEmpty()) trimmed.insert(value);
  }
  return trimmed;
}

}  // namespace

QString ChatHistorySession::label() const {
  const QString trimmed = title.trimmed();
  return trimmed.isEmpty() ? QStringLiteral("未命名对话") : trimmed;
}

std::optional<ChatHistorySession> ChatHistorySession::fromSessionInfo(const BorvikSessionInfo& info) {
  ChatHistorySession session;
  session.sessionId = info.sessionId.trimmed();
  session.title = info.displayName.trimmed();
  if (session.sessionId.isEmpty() && session.title.isEmpty()) return std::nullopt;
  if (info.updatedAt >= 1 && info.updatedAt <= kLatestListedMilliseconds) {
    session.updatedAt = QDateTime::fromMSecsSinceEpoch(info.updatedAt);
  }
  if (!info.workspaceDir.isEmpty()) session.workspaceDir = info.workspaceDir;
  return session;
}

bool ChatHistorySession::isNormalChatLikeSession(const QString& sessionId) {
  // "AGENT:main:CRON:job-1" gives four parts with kind "cron" and is refused; "agent:main:cron"
  // gives three and passes. The size check also keeps parts[2] in range.
  const QStringList parts = sessionId.trimmed().split(u':');
  if (parts.size() < 4) return true;
  if (parts[0].toLower() != QLatin1String("agent")) return true;
  const QString kind = parts[2].toLower();
  return kind != QLatin1String("cron") && kind != QLatin1String("subagent");
}

ChatHistoryLists::ChatHistoryLists(EngineClient& client, std::function<bool()> clientInitialized,
                                   ChatHolders& holders, QObject* parent)
    : QObject(parent), client_(client), clientInitialized_(std::move(clientInitialized)), holders_(holders) {
  connect(&holders_, &ChatHolders::ephemeralTaskSessionsChanged, this, [this] { derive(); });
  // The lists are usually made before the engine has started: they load once it is ready.
  connect(&client_, &EngineClient::initializedChanged, this, &ChatHistoryLists::invalidate);
  invalidate();
}

void ChatHistoryLists::invalidate() {
  // Counts up even when the client is down, so an answer still on its way from before a shutdown
  // is dropped.
  const int generation = ++generation_;
  if (!clientInitialized_ || !clientInitialized_()) {
    setRaw(ChatHistoryList::ofValue({}));
    return;
  }
  setRaw(raw_.refreshing());
  reload(generation);
}

void ChatHistoryLists::setCaseSessionIds(const QSet<QString>& sessionIds) {
  if (sessionIds == caseSessionIds_) return;
  caseSessionIds_ = sessionIds;
  derive();
}

QCoro::Task<void> ChatHistoryLists::reload(int generation) {
  QPointer<ChatHistoryLists> self(this);
  ChatHistoryList next;
  try {
    auto listing = client_.sessionList();
    // The object can be destroyed during this wait, so nothing up to the self check may touch a
    // member.
    const QList<BorvikSessionInfo> sessions = co_await listing;
    QList<ChatHistorySession> list;
    for (const BorvikSessionInfo& info : sessions) {
      std::optional<ChatHistorySession> session = ChatHistorySession::fromSessionInfo(info);
      if (session && ChatHistorySession::isNormalChatLikeSession(session->sessionId)) list.append(std::move(*session));
    }
    next = ChatHistoryList::ofValue(std::move(list));
  } catch (...) {
    next = ChatHistoryList::ofError(errorText(std::current_exception()));
  }
  // A later invalidation supersedes this answer.
  if (!self || generation != generation_) co_return;
  setRaw(next.hasValue() ? raw_.loaded(next.value()) : raw_.failed(next.error()));
}

void ChatHistoryLists::setRaw(ChatHistoryList raw) {
  if (raw == raw_) return;
  raw_ = std::move(raw);
  // Listeners of this signal still see the old derived lists, since derive() runs after it.
  emit rawAgentSessionsChanged();
  derive();
}

void ChatHistoryLists::derive() {
  ChatHistoryList cases = raw_;
  ChatHistoryList history = raw_;
  if (raw_.hasValue()) {
    QSet<QString> hidden = trimmedIds(holders_.ephemeralTaskSessions());
    hidden.unite(caseSessionIds_);
    QList<ChatHistorySession> shown;
    for (const ChatHistorySession& session : raw_.value()) {
      const QString id = session.sessionId.trimmed();
      // A session without an id cannot be matched, so it stays visible whatever the hidden set
      // holds.
      if (id.isEmpty() || !hidden.contains(id)) shown.append(session);
    }
    history = raw_.loaded(std::move(shown));
    // loaded() yields a settled value, so the error and the loading state of raw_ are put back on
    // the filtered list.
    if (raw_.hasError()) history = history.failed(raw_.error());
    if (raw_.isLoading()) history = history.refreshing();
  }
  if (!(cases == cases_)) {
    cases_ = std::move(cases);
    emit caseChatSessionsChanged();
  }
  if (!(history == history_)) {
    history_ = std::move(history);
    emit chatHistorySessionsChanged();
  }
}

}  // namespace dorvane
