#pragma once

// The immutable state of one chat session as its controller publishes it: the run, the timeline entries, what
// the run waits for from the user, and the per-send configuration. Published as shared_ptr<const ...>; a
// reader compares states (and their entry lists) by identity.

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QString>
#include <QVariant>

#include "conversation/chat_entry.h"
#include "conversation/chat_entry_list.h"

namespace dorvane {

enum class RunStatus { idle, sending, streaming, awaitingApproval, awaitingUserResponse, stopping, failed };
enum class SessionLifecycle { draft, creating, active, loading };

QString toString(RunStatus status);
QString toString(SessionLifecycle lifecycle);

// True for sending, streaming, awaitingApproval, awaitingUserResponse and stopping.
constexpr bool isBusy(RunStatus status) { return status != RunStatus::idle && status != RunStatus::failed; }

// The run in flight. Its identity fields come from the run's first stream event.
struct ActiveRun {
  int runNumber = 0;
  std::optional<QString> conversationId;
  std::optional<QString> traceId;
  std::optional<qint64> turnCount;
  bool operator==(const ActiveRun&) const = default;
};

struct RunState {
  RunStatus status = RunStatus::idle;
  std::optional<ActiveRun> activeRun;
  std::optional<QString> error;  // the failure or stop text of the last finished run

  bool isBusy() const { return dorvane::isBusy(status); }
  // A new status; the active run and the error kept.
  RunState withStatus(RunStatus next) const {
    RunState copy = *this;
    copy.status = next;
    return copy;
  }
  bool operator==(const RunState&) const = default;
};

// What the run waits for from the user: an approval or an answer to a question. At most one per session.
struct PendingInteraction {
  enum class Kind { approval, question };

  Kind kind = Kind::approval;
  QString id;  // an entry id with the prefix "approval" or "question"
  QString sessionId;
  QString callId;
  QDateTime createdAt;
  // An approval's.
  QString command;  // may be empty
  std::chrono::seconds timeout{30};
  // A question's: the ask-user-question call's input.
  QVariant arguments;

  bool isApproval() const { return kind == Kind::approval; }
  bool isQuestion() const { return kind == Kind::question; }
};
using PendingInteractionPtr = std::shared_ptr<const PendingInteraction>;

// What a send uses.
struct ChatSessionConfig {
  QString modelId = QString();  // may be empty
  std::optional<QString> expertId = std::nullopt;
  std::optional<QString> roleOverride = std::nullopt;  // the role text sent with every message
  std::optional<QString> workspaceDir = std::nullopt;
  bool operator==(const ChatSessionConfig&) const = default;
};

struct ChatSessionState {
  QString sessionId;  // the engine session id, or the draft key while a draft
  SessionLifecycle lifecycle = SessionLifecycle::active;
  RunState runState;
  ChatEntryList entries;
  StreamingActivity activity = StreamingActivity::idle;
  qint64 currentRound = 0;  // the round given to new live entries
  int lastReadIndex = -1;   // the last entry the user has seen
  PendingInteractionPtr pendingInteraction;

  // Entries after the last one read, never below 0.
  int unreadCount() const { return std::max(0, entries.size() - (lastReadIndex + 1)); }

  static ChatSessionState initial(QString sessionRef, bool isDraft);
};
using ChatSessionStatePtr = std::shared_ptr<const ChatSessionState>;

}  // namespace dorvane
