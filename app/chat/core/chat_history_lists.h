#pragma once

// The engine's sessions as the application lists them: every conversation a user could open (without
// automation and sub-agent sessions), the sidebar's history (without case conversations and automation runs
// opened in the chat), and the list case views pick their sessions from. The engine's order (most recently
// updated first) is kept. Each list is an AsyncValue that keeps its previous value while it reloads; writers
// that change the engine's session list call invalidate().
#include <functional>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include "common/async_value.h"
#include "engine_client/listing_records.h"

namespace dorvane {

class ChatHolders;
class EngineClient;

struct ChatHistorySession {
  QString sessionId;
  QString title;  // the session's display name
  std::optional<QDateTime> updatedAt = std::nullopt;
  std::optional<QString> workspaceDir = std::nullopt;

  // The trimmed title, or "未命名对话".
  QString label() const;
  bool operator==(const ChatHistorySession&) const = default;

  // None when both the id and the name are blank.
  static std::optional<ChatHistorySession> fromSessionInfo(const BorvikSessionInfo& info);
  // False for the sessions of scheduled jobs and sub-agents: "agent:<x>:cron:…" and "agent:<x>:subagent:…"
  // (four or more parts, compared without case).
  static bool isNormalChatLikeSession(const QString& sessionId);
};

using ChatHistoryList = AsyncValue<QList<ChatHistorySession>>;

class ChatHistoryLists : public QObject {
  Q_OBJECT

 public:
  // `clientInitialized`: while it answers false the lists are empty and the engine is not asked. The lists are
  // read again whenever the client starts or stops.
  ChatHistoryLists(EngineClient& client, std::function<bool()> clientInitialized, ChatHolders& holders,
                   QObject* parent = nullptr);

  const ChatHistoryList& rawAgentSessions() const { return raw_; }
  const ChatHistoryList& chatHistorySessions() const { return history_; }
  const ChatHistoryList& caseChatSessions() const { return cases_; }

  // Reads the engine's list again (the engine client changed, a session was created, renamed or deleted).
  void invalidate();
  // The session ids held by the cases; the history hides them.
  void setCaseSessionIds(const QSet<QString>& sessionIds);

 signals:
  void rawAgentSessionsChanged();
  void chatHistorySessionsChanged();
  void caseChatSessionsChanged();

 private:
  QCoro::Task<void> reload(int generation);
  void setRaw(ChatHistoryList raw);
  void derive();

  EngineClient& client_;
  std::function<bool()> clientInitialized_;
  ChatHolders& holders_;
  QSet<QString> caseSessionIds_;
  ChatHistoryList raw_;
  ChatHistoryList history_;
  ChatHistoryList cases_;
  int generation_ = 0;
};

}  // namespace dorvane
