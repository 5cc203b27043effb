#pragma once

// One chat session while a screen shows it: turns the user's input into engine calls, hands the engine's stream
// events to reduceChatStreamEvent and carries out what it asks, and publishes an immutable ChatSessionState
// after every change, never for a state that shows the same (stateChanged carries the previous and the new
// state).
//
// Made by create() and shared: every operation keeps the controller alive until it completes, so a controller
// outlives its pending completions even after the registry let it go (they still update its state, which
// nobody observes any more). Everything runs on the GUI thread; each step after a wait reads the current state.
#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include "chat/core/chat_history_loader.h"
#include "chat/core/chat_session_edit.h"
#include "conversation/chat_session_state.h"
#include "engine_client/client_records.h"
#include "engine_client/content_block.h"
#include "engine_client/session_stream_router.h"
#include "engine_client/stream_events.h"

namespace dorvane {

class Clock;
class EngineClient;
class TrackingService;

// What the last send used: for a retry and for the silent resend after an expired token.
struct LastRunSnapshot {
  QList<BorvikContentBlock> blocks;
  QString text;
  QList<AttachmentRef> attachments;
  QList<UserMessagePart> parts;
  ChatSessionConfig config;
  qint64 roundIndex = 0;
  // Set once a silent token refresh and resend ran for this user send; a send runs at most one.
  bool silentResendUsed = false;
};

struct ChatSendResult {
  bool success = false;
  std::optional<QString> error;  // a failed generation's reply text, or the failure's text
};

class ChatSessionController : public QObject, public std::enable_shared_from_this<ChatSessionController> {
  Q_OBJECT

 public:
  // Refreshes the model-access token without asking the user; true when a fresh one is in place.
  using SilentAuthRefresher = std::function<QCoro::Task<bool>()>;
  // (old session ref, new engine session id), when a draft became an engine session.
  using SessionPromoted = std::function<void(const QString& oldRef, const QString& newId)>;
  // The engine's model reference of a model id (empty for a blank id).
  using ModelReference = std::function<QString(const QString& modelId)>;

  struct Services {
    EngineClient* client = nullptr;
    Clock* clock = nullptr;
    ModelReference modelReference;
    TrackingService* tracking = nullptr;  // null: usage events are not recorded
  };
  struct Options {
    QString sessionRef;  // an engine session id or a draft key
    bool isDraft = false;
    ChatSessionConfig config;
    SessionPromoted onSessionPromoted;
    SilentAuthRefresher silentAuthRefresher;
  };

  static constexpr std::chrono::milliseconds kHistoryLoadingFrame{16};
  static constexpr int kSessionNameLength = 64;  // UTF-16 units

  // A controller of an existing session listens to its events at once.
  static std::shared_ptr<ChatSessionController> create(Services services, Options options);
  ~ChatSessionController() override;

  const ChatSessionStatePtr& state() const { return state_; }
  const ChatSessionConfig& config() const { return config_; }
  // The screen sets the send configuration before each send and retry.
  void setConfig(ChatSessionConfig config) { config_ = std::move(config); }
  const std::optional<LastRunSnapshot>& lastRun() const { return lastRun_; }
  bool isDisposed() const { return disposed_; }

  // Sends a user message: `blocks` go to the engine, `text`, `attachments` and `parts` to the timeline. No
  // success without blocks or while a run is busy. The run itself is finished by its stream events.
  QCoro::Task<ChatSendResult> sendMessage(QString text, QList<BorvikContentBlock> blocks,
                                          QList<AttachmentRef> attachments, QList<UserMessagePart> parts);
  // Sends the last message again (no new user entry, same round); only after a failed run.
  QCoro::Task<ChatSendResult> retryLastRun(ChatSessionConfig config);
  QCoro::Task<bool> requestStop();
  // Answers the pending approval. Throws what the client throws.
  QCoro::Task<bool> resolveApproval(BorvikApprovalDecisionValue decision);
  // Answers the pending question. Throws what the client throws.
  QCoro::Task<bool> submitQuestionAnswer(QString answer);
  void markRead();
  // Replaces the entries with the session's history, as many of them unread as before (none when nothing was
  // shown yet). A history that cannot be read leaves the entries and logs a warning; one read while a run's
  // events changed the entries leaves them too (see takeHistory).
  QCoro::Task<void> loadHistory();
  // Reads the whole input of each call that the history gave cut (ToolCallItem::inputCut) and whose view is open,
  // `isOpen` telling by its key ("tool-call:" + group entry id + ":" + call item id), and puts it in place of the
  // cut one once read. A read that fails leaves the call as it was and is tried again at the next open.
  void loadOpenedToolInputs(const std::function<bool(const QString& key)>& isOpen);
  // Listens to the events of `sessionId` only (a blank id: of every session).
  void bindSessionEvents(const QString& sessionId);
  // Stops listening to the engine; pending operations still complete.
  void dispose();

  // The name a new session gets from its first message: white space runs made one blank, trimmed, cut to 64
  // UTF-16 units without splitting a surrogate pair; none when nothing is left.
  static QString initialDisplayName(const QString& text);

 signals:
  void stateChanged(const dorvane::ChatSessionStatePtr& previous, const dorvane::ChatSessionStatePtr& current);

 private:
  struct SendRequest {
    QString text;
    QList<BorvikContentBlock> blocks;
    QList<AttachmentRef> attachments;
    QList<UserMessagePart> parts;
    ChatSessionConfig config;
    bool appendUserEntry = true;
    std::optional<qint64> roundIndex = std::nullopt;
    bool silentRetry = false;
  };

  ChatSessionController(Services services, Options options);

  QCoro::Task<ChatSendResult> send(SendRequest request);
  // Creates the engine session of a draft; false (the run failed) when it could not.
  QCoro::Task<bool> createSession(QString text, ChatSessionConfig config);
  // By value: the old ref usually lives in the state this replaces.
  void promote(QString oldRef, QString newId);
  SendRequest silentResendOf(const LastRunSnapshot& run) const;

  // ---- history ------------------------------------------------------------------------------------------------
  // The session's history; none (and a warning) when it cannot be read.
  QCoro::Task<std::optional<ChatEntryList>> readHistory(QString sessionId);
  // Puts the history read into `next` unless the entries differ from `shown`, those when the read began;
  // true when it did.
  bool takeHistory(ChatSessionState& next, const ChatEntryList& shown, ChatEntryList entries);
  // A history found outdated is read again once no run is going.
  void rereadHistoryIfOutdated();
  QCoro::Task<void> rereadHistory();
  // Reads the whole input of the call `itemId` (engine id `callId`) and publishes the call holding it.
  QCoro::Task<void> loadWholeToolInput(QString itemId, QString callId);
  // Starts the silent refresh of an expired token; when it succeeds the last run is sent again (not awaited),
  // otherwise the run fails with `error`.
  QCoro::Task<void> refreshAndResend(QString error);

  // ---- publishing ------------------------------------------------------------------------------------------------
  // Publishes `next` unless it shows the same as the current state.
  void publish(ChatSessionState next);
  ChatSessionState draft() const { return *state_; }
  ChatSessionEdit edit();
  void publish(ChatSessionEdit& edit) { publish(std::move(edit.next())); }
  // Ends the active run (logging a failure) and reads an outdated history again.
  void finishActiveRun(std::optional<QString> error, RunStatus status);
  void logFailedRun(const std::optional<QString>& error, const std::optional<QString>& conversationId) const;
  void failRun(const QString& error);
  void appendSystemNotice(SystemMessageType type, const QString& text);

  void handleStreamEvent(const BorvikStreamEventPtr& event);
  void trackSkillCall(const QString& skillName, const QString& conversationId);

  Services services_;
  ChatHistoryLoader historyLoader_;
  SessionPromoted onSessionPromoted_;
  SilentAuthRefresher silentAuthRefresher_;
  ChatSessionConfig config_;
  ChatSessionStatePtr state_;
  SessionStreamSubscription subscription_;
  std::optional<LastRunSnapshot> lastRun_;
  ChatSessionMemory memory_;
  int approvalFailures_ = 0;
  bool disposed_ = false;
  // Begun as a draft: every entry of the session came live through this controller.
  bool sawSessionFromStart_ = false;
  // A history read was older than the entries it would have replaced; it is read again after the run.
  bool historyOutdated_ = false;
  // Call item ids whose whole input is being read.
  QSet<QString> inputsLoading_;
};

}  // namespace dorvane
