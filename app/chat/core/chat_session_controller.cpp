/*
 * Runs one chat session: it creates the session in the engine on the first send, sends messages,
 * follows the engine's stream events and handles stop, approvals, questions and history. The state
 * is an immutable snapshot; an operation copies it, changes the copy and publishes it, which emits
 * stateChanged. Stream events go through reduceChatStreamEvent instead, which shares memory_ with
 * the edits made here. Operations are coroutines, so state_ may have been replaced after any
 * co_await: they hold on to what they need beforehand and start from a fresh copy afterwards. An
 * expired login is answered by one silent token refresh and resend per user send.
 */
#include "chat/core/chat_session_controller.h"

#include <algorithm>

#include "backend/app_logger.h"
#include "backend/log_printer.h"
#include "backend/tracking_service.h"
#include "chat/core/chat_stream_reducer.h"
#include "conversation/chat_texts.h"
#include "common/clock.h"
#include "common/clock_delay.h"
#include "common/off_thread.h"
#include "common/uncaught_errors.h"
#include "engine_client/engine_client.h"

namespace dorvane {
namespace {

const QString kCreateSessionFailed = QStringLiteral("Create session failed.");
const QString kGenerationFailed = QStringLiteral("Generation failed.");
const QString kStopSessionFailed = QStringLiteral("Stop session failed.");
// Set as the run's error when approval answers could not be delivered twice in a row.
const QString kApprovalChannelUnresponsive = QStringLiteral("approval_channel_unresponsive");
const char kApprovalRetryNotice[] = "审批结果发送失败，请重试；若多次失败请重启应用。";
const char kApprovalGiveUpNotice[] = "多次未能发送审批结果，运行环境可能出现异常，请重启应用后重试。";

// Turns an absent value into a null QString; a present but empty text stays non-null, so the two
// can still be told apart.
QString nullIfAbsent(const std::optional<QString>& text) { return text ? *text : QString(); }

// Also serves as the zero-based index of the next round: with two user messages in the list, the
// next send is round 2.
int countUserMessages(const ChatEntryList& entries) {
  int count = 0;
  for (const ChatEntryPtr& entry : entries) {
    if (entry->kind() == ChatEntry::Kind::userMessage) ++count;
  }
  return count;
}

}  // namespace

// Binding waits until the shared pointer exists, because the event handler calls shared_from_this,
// which fails inside the constructor. A draft has no engine session to listen to; promote binds it
// later.
std::shared_ptr<ChatSessionController> ChatSessionController::create(Services services, Options options) {
  std::shared_ptr<ChatSessionController> controller(new ChatSessionController(std::move(services), std::move(options)));
  const ChatSessionState& state = *controller->state_;
  if (state.lifecycle != SessionLifecycle::draft && !state.sessionId.trimmed().isEmpty()) {
    controller->bindSessionEvents(state.sessionId);
  }
  return controller;
}

// services_ is set before historyLoader_, which takes the client out of it; the client must not be
// null.
ChatSessionController::ChatSessionController(Services services, Options options)
    : services_(std::move(services)),
      historyLoader_(*services_.client),
      onSessionPromoted_(std::move(options.onSessionPromoted)),
      silentAuthRefresher_(std::move(options.silentAuthRefresher)),
      config_(std::move(options.config)),
      state_(std::make_shared<const ChatSessionState>(
          ChatSessionState::initial(std::move(options.sessionRef), options.isDraft))),
      sawSessionFromStart_(options.isDraft) {}

ChatSessionController::~ChatSessionController() = default;

// Makes a one-line session name: white space is trimmed and runs of it collapse to one space. The
// cut steps back by one unit if it would split a surrogate pair: an emoji at positions
// kSessionNameLength - 1 and kSessionNameLength is dropped whole. Text with nothing but white
// space gives a null string.
QString ChatSessionController::initialDisplayName(const QString& text) {
  QString name = text.simplified();
  if (name.size() > kSessionNameLength) {
    const bool splitsPair = name.at(kSessionNameLength - 1).isHighSurrogate() && name.at(kSessionNameLength).isLowSurrogate();
    name.truncate(splitsPair ? kSessionNameLength - 1 : kSessionNameLength);
  }
  return name.isEmpty() ? QString() : name;
}

// ---- sending ---------------------------------------------------------------------------------------------------

QCoro::Task<ChatSendResult> ChatSessionController::sendMessage(QString text, QList<BorvikContentBlock> blocks,
                                                               QList<AttachmentRef> attachments,
                                                               QList<UserMessagePart> parts) {
  // config_ is copied into the request, so changing it later does not affect this send or the
  // snapshot kept for repeating it.
  return send(SendRequest{.text = std::move(text),
                          .blocks = std::move(blocks),
                          .attachments = std::move(attachments),
                          .parts = std::move(parts),
                          .config = config_});
}

// Repeats the last send under the given configuration, and only while its run stands as failed.
// The user's message is already in the list, so no entry is added and the old round index is kept;
// counting again would give one too many.
QCoro::Task<ChatSendResult> ChatSessionController::retryLastRun(ChatSessionConfig config) {
  const auto self = shared_from_this();
  if (!lastRun_ || state_->runState.status != RunStatus::failed) co_return ChatSendResult{};
  auto sending = send(SendRequest{.text = lastRun_->text,
                                  .blocks = lastRun_->blocks,
                                  .attachments = lastRun_->attachments,
                                  .parts = lastRun_->parts,
                                  .config = std::move(config),
                                  .appendUserEntry = false,
                                  .roundIndex = lastRun_->roundIndex});
  co_return co_await sending;
}

QCoro::Task<ChatSendResult> ChatSessionController::send(SendRequest request) {
  // Keeps the controller alive across the waits below, even if its last outside owner lets go
  // meanwhile.
  const auto self = shared_from_this();
  if (request.blocks.isEmpty()) co_return ChatSendResult{};
  // A silent resend passes although the state is busy: the run it repeats has not been ended, so
  // the user sees one continuous run.
  if (!request.silentRetry && isBusy(state_->runState.status)) co_return ChatSendResult{};

  if (state_->lifecycle == SessionLifecycle::draft) {
    auto creating = createSession(request.text, request.config);
    if (!co_await creating) co_return ChatSendResult{};
  }
  // Read after the creation, when promote has replaced the draft reference with the engine's id.
  const QString sessionId = state_->sessionId;
  // Counted before the new entry is appended, so the first message of a session gets round 0.
  const qint64 round = request.roundIndex ? *request.roundIndex : countUserMessages(state_->entries);

  ActiveRun run;
  run.runNumber = ++memory_.runCounter;
  // A silent resend belongs to the user send it repeats: it keeps that send's one resend spent.
  const bool resendUsed = request.silentRetry;
  // Stored before the engine is called, because both a failed call and a stream event may need it
  // for a resend while this send is still waiting.
  lastRun_ = LastRunSnapshot{request.blocks, request.text,   request.attachments, request.parts,
                             request.config, round,          resendUsed};

  ChatSessionEdit sending = edit();
  ChatSessionState& next = sending.next();
  next.runState = RunState{RunStatus::sending, run, std::nullopt};
  next.currentRound = round;
  if (request.appendUserEntry) {
    ChatEntryFields fields;
    fields.id = sending.nextId("user");
    fields.timestamp = sending.now();
    fields.roundIndex = round;
    next.entries = sending.entriesWithoutPlaceholder().appended(std::make_shared<const UserMessageEntry>(
        std::move(fields), request.text, request.attachments, request.parts));
  }
  publish(sending);

  // The exception is carried out of the catch block because co_await is not allowed inside a
  // handler, and the refresh below has to wait.
  std::exception_ptr failure;
  BorvikAgentResponse response;
  try {
    auto turn = services_.client->sessionProcessMessage(
        request.blocks, services_.modelReference ? services_.modelReference(request.config.modelId) : request.config.modelId,
        sessionId, nullIfAbsent(request.config.expertId), nullIfAbsent(request.config.roleOverride));
    response = co_await turn;
  } catch (...) {
    failure = std::current_exception();
  }

  // A failed call leads to a resend if the error means an expired login, this is not already a
  // resend, and a refresher is there. If the refresh reports false, the run fails with the
  // original error.
  if (failure) {
    const QString error = errorText(failure);
    if (!request.silentRetry && isAuthExpiredSignal(error) && lastRun_ && !lastRun_->silentResendUsed &&
        silentAuthRefresher_) {
      // Marked before the wait, so a stream event reporting the same expiry cannot start a second
      // refresh. The copy taken next stays valid if lastRun_ is replaced meanwhile.
      lastRun_->silentResendUsed = true;
      const LastRunSnapshot repeated = *lastRun_;
      auto refresh = silentAuthRefresher_();
      if (co_await refresh) {
        auto resend = send(silentResendOf(repeated));
        co_return co_await resend;
      }
    }
    failRun(error);
    co_return ChatSendResult{false, error};
  }

  // The engine may answer under another session id; the controller then moves to it, including its
  // event subscription.
  if (!response.sessionId.isEmpty() && response.sessionId != sessionId) promote(sessionId, response.sessionId);
  // Success does not end the run here: the state is left to the stream events.
  if (!response.isApiError) co_return ChatSendResult{true, std::nullopt};
  // The run's error needs a readable text, so blank content is replaced there; the caller gets the
  // content as it came.
  failRun(response.content.trimmed().isEmpty() ? kGenerationFailed : response.content);
  co_return ChatSendResult{false, response.content};
}

// Turns the draft into an engine session, and returns true once promote has run. The sending
// status is published first, so the state counts as busy during the wait and a second send is
// refused.
QCoro::Task<bool> ChatSessionController::createSession(QString text, ChatSessionConfig config) {
  const auto self = shared_from_this();
  ChatSessionState creating = draft();
  creating.lifecycle = SessionLifecycle::creating;
  creating.runState = creating.runState.withStatus(RunStatus::sending);
  publish(std::move(creating));

  QString created;
  try {
    const QString folder = config.workspaceDir ? config.workspaceDir->trimmed() : QString();
    // A blank folder is passed as a null string, the same as no folder.
    auto call = services_.client->sessionCreate(initialDisplayName(text), folder.isEmpty() ? QString() : folder);
    created = co_await call;
  } catch (...) {
    AppLogger::warning(QStringLiteral("[Chat] 创建会话失败"), std::current_exception());
  }
  // An exception and an empty id end the same way: created is still empty in both cases.
  if (created.isEmpty()) {
    failRun(kCreateSessionFailed);
    // Still a draft: the next send tries the creation again.
    ChatSessionState back = draft();
    back.lifecycle = SessionLifecycle::draft;
    publish(std::move(back));
    co_return false;
  }
  promote(state_->sessionId, created);
  co_return true;
}

// Takes its arguments by value because callers pass state_->sessionId, and publish replaces the
// state holding it. The new id is published and bound before the callback runs, so whoever is told
// of the promotion finds the controller already on the new session.
void ChatSessionController::promote(QString oldRef, QString newId) {
  ChatSessionState next = draft();
  next.sessionId = newId;
  next.lifecycle = SessionLifecycle::active;
  publish(std::move(next));
  bindSessionEvents(newId);
  if (oldRef != newId && onSessionPromoted_) onSessionPromoted_(oldRef, newId);
}

// Sends under the configuration of the run it repeats, not the current config_, and keeps its
// round and its user entry.
ChatSessionController::SendRequest ChatSessionController::silentResendOf(const LastRunSnapshot& run) const {
  return SendRequest{.text = run.text,
                     .blocks = run.blocks,
                     .attachments = run.attachments,
                     .parts = run.parts,
                     .config = run.config,
                     .appendUserEntry = false,
                     .roundIndex = run.roundIndex,
                     .silentRetry = true};
}

// The resend path for an expiry reported by a stream event; the caller has already marked the
// resend as used. A refresher that throws counts as one that returned false, and the run then ends
// with the error that started this.
QCoro::Task<void> ChatSessionController::refreshAndResend(QString error) {
  const auto self = shared_from_this();
  bool refreshed = false;
  try {
    auto refresh = silentAuthRefresher_();
    refreshed = co_await refresh;
  } catch (...) {
    AppLogger::error(QStringLiteral("[Sorvell] chat 静默换票失败: ") + errorText(std::current_exception()));
  }
  if (refreshed && lastRun_) {
    // Not awaited: the resend's own events and completion finish it.
    send(silentResendOf(*lastRun_));
    co_return;
  }
  finishActiveRun(error, RunStatus::failed);
}

// ---- stop, approvals, questions, reading ----------------------------------------------------------------------

QCoro::Task<bool> ChatSessionController::requestStop() {
  const auto self = shared_from_this();
  const QString sessionId = state_->sessionId;
  if (sessionId.trimmed().isEmpty() || !state_->runState.isBusy()) co_return false;
  // Copied before the wait: the cancellation reply needs the run's ids after the run has been
  // finished.
  const std::optional<ActiveRun> stopped = state_->runState.activeRun;
  ChatSessionState stopping = draft();
  stopping.runState = stopping.runState.withStatus(RunStatus::stopping);
  stopping.pendingInteraction = nullptr;
  // Published before the engine is asked, so the stopping status shows at once and an open
  // approval or question disappears.
  publish(std::move(stopping));

  bool ok = false;
  try {
    auto stop = services_.client->sessionStop(sessionId);
    ok = co_await stop;
  } catch (...) {
    ok = false;
  }
  // The run is finished first and the cancellation reply added in a second step. An exception
  // counts as a refused stop and leaves the run failed.
  if (ok) {
    finishActiveRun(std::nullopt, RunStatus::idle);
    ChatSessionEdit cancelled = edit();
    cancelled.appendCancellationReply(stopped ? stopped->conversationId : std::nullopt,
                                      stopped ? stopped->traceId : std::nullopt,
                                      stopped ? stopped->turnCount : std::nullopt);
    publish(cancelled);
  } else {
    finishActiveRun(kStopSessionFailed, RunStatus::failed);
  }
  co_return ok;
}

// Sends the user's decision to the engine. The pending approval stays in the state until the
// engine has taken it, so a first failure leaves it open for another try.
QCoro::Task<bool> ChatSessionController::resolveApproval(BorvikApprovalDecisionValue decision) {
  const auto self = shared_from_this();
  const PendingInteractionPtr pending = state_->pendingInteraction;
  if (!pending || !pending->isApproval()) co_return false;
  const int value = decisionValue(decision);
  auto call = services_.client->_sessionSetApproval(value, pending->sessionId, pending->callId);
  const bool ok = co_await call;
  const QString described = QStringLiteral("decision=%1 session=%2 toolCall=%3").arg(value).arg(pending->sessionId, pending->callId);
  if (ok) {
    approvalFailures_ = 0;
    AppLogger::info(QStringLiteral("[ChatApproval] ") + described);
    ChatSessionEdit resolved = edit();
    // An approved call goes on running; for any other decision its entry is left as it is, while
    // the run returns to streaming either way.
    if (decision == BorvikApprovalDecisionValue::approve) resolved.setToolCallBackToRunning(pending->callId);
    resolved.next().runState = resolved.next().runState.withStatus(RunStatus::streaming);
    resolved.next().pendingInteraction = nullptr;
    publish(resolved);
    co_return true;
  }
  ++approvalFailures_;
  AppLogger::warning(QStringLiteral("[ChatApproval] failed ") + described +
                     QStringLiteral(" consecutiveFailures=%1").arg(approvalFailures_));
  // Counts failures in a row: the first shows the retry notice, the second the restart notice, and
  // then the run fails. A success in between sets the count back to 0.
  if (approvalFailures_ < 2) {
    appendSystemNotice(SystemMessageType::approvalFailed, QString::fromUtf8(kApprovalRetryNotice));
  } else {
    approvalFailures_ = 0;
    appendSystemNotice(SystemMessageType::approvalFailed, QString::fromUtf8(kApprovalGiveUpNotice));
    finishActiveRun(kApprovalChannelUnresponsive, RunStatus::failed);
  }
  co_return false;
}

QCoro::Task<bool> ChatSessionController::submitQuestionAnswer(QString answer) {
  const auto self = shared_from_this();
  const PendingInteractionPtr pending = state_->pendingInteraction;
  if (!pending || !pending->isQuestion()) co_return false;
  // Unlike an approval, the question is cleared before the call, so a second submission during the
  // wait finds nothing pending and returns false.
  ChatSessionState cleared = draft();
  cleared.pendingInteraction = nullptr;
  publish(std::move(cleared));
  auto call = services_.client->sessionSetToolUserResponse(std::move(answer), pending->sessionId, pending->callId);
  const bool ok = co_await call;
  if (ok) {
    ChatSessionEdit answered = edit();
    answered.setToolCallBackToRunning(pending->callId);
    answered.next().runState = answered.next().runState.withStatus(RunStatus::streaming);
    publish(answered);
  }
  co_return ok;
}

// For an empty list last is -1, which lastReadIndex already reaches, so nothing is published.
void ChatSessionController::markRead() {
  const int last = state_->entries.size() - 1;
  if (state_->lastReadIndex >= last) return;
  ChatSessionState next = draft();
  next.lastReadIndex = last;
  publish(std::move(next));
}

QCoro::Task<void> ChatSessionController::loadHistory() {
  const auto self = shared_from_this();
  const QString sessionId = state_->sessionId;
  if (sessionId.trimmed().isEmpty() || state_->lifecycle == SessionLifecycle::draft) co_return;
  // Remembered before the first wait; takeHistory compares it with the entries shown later to see
  // whether events came in between.
  const ChatEntryList shown = state_->entries;
  ChatSessionState loading = draft();
  loading.lifecycle = SessionLifecycle::loading;
  publish(std::move(loading));
  // One frame, so the loading view can appear.
  co_await delayFor(*services_.clock, kHistoryLoadingFrame, this);

  auto read = readHistory(sessionId);
  std::optional<ChatEntryList> entries = co_await read;
  // Copied after the waits, so changes made by events in the meantime are kept. If the read
  // failed, the session becomes active again with its present entries.
  ChatSessionState next = draft();
  next.lifecycle = SessionLifecycle::active;
  if (entries) takeHistory(next, shown, std::move(*entries));
  publish(std::move(next));
  rereadHistoryIfOutdated();
}

// Returns nullopt for a failed read, which is not the same as an empty list: an empty history
// replaces the entries, a failed read leaves them.
QCoro::Task<std::optional<ChatEntryList>> ChatSessionController::readHistory(QString sessionId) {
  const auto self = shared_from_this();
  try {
    auto load = historyLoader_.load(sessionId);
    co_return co_await load;
  } catch (...) {
    AppLogger::warning(QStringLiteral("[Chat] 加载历史失败 sessionId=") + sessionId, std::current_exception());
  }
  co_return std::nullopt;
}

namespace {

// The index of the group entry holding the call item `itemId` and the call's index in it; -1s when none does.
std::pair<int, int> placeOfCall(const ChatEntryList& entries, const QString& itemId) {
  for (int i = 0; i < entries.size(); ++i) {
    const auto* group = entries[i]->as<ToolCallGroupEntry>();
    if (group == nullptr) continue;
    for (int at = 0; at < group->calls.size(); ++at) {
      if (group->calls[at].id == itemId) return {i, at};
    }
  }
  return {-1, -1};
}

}  // namespace

// Starts loading the whole input of calls that are shown open but hold a shortened one. isOpen is
// asked with a key made of the group's and the call's id, "tool-call:g1:c1" for call c1 in group
// g1. A call is noted in inputsLoading_ before its load starts, so repeated calls of this method
// do not read it twice.
void ChatSessionController::loadOpenedToolInputs(const std::function<bool(const QString& key)>& isOpen) {
  if (disposed_ || services_.client == nullptr) return;
  for (const ChatEntryPtr& entry : state_->entries) {
    const auto* group = entry ? entry->as<ToolCallGroupEntry>() : nullptr;
    if (group == nullptr) continue;
    for (const ToolCallItem& call : group->calls) {
      if (call.inputCut.isEmpty() || inputsLoading_.contains(call.id)) continue;
      if (!isOpen(QStringLiteral("tool-call:") + group->id + u':' + call.id)) continue;
      inputsLoading_.insert(call.id);
      startDetached(loadWholeToolInput(call.id, call.callId));
    }
  }
}

QCoro::Task<void> ChatSessionController::loadWholeToolInput(QString itemId, QString callId) {
  const auto self = shared_from_this();
  QVariant whole;
  try {
    auto read = services_.client->sessionGetToolInputs(state_->sessionId, callId);
    QVariantList inputs = co_await read;
    // Looked up by item id after the read, because the entries may have shifted or been replaced
    // while it ran.
    const auto [index, at] = placeOfCall(state_->entries, itemId);
    if (index < 0) {
      inputsLoading_.remove(itemId);
      co_return;
    }
    // The engine gives every call of that id; the one whose start this call holds is its own. Compared off the
    // GUI thread: the texts can be tens of megabytes.
    auto matching = runOffThread([inputs = std::move(inputs), call = state_->entries[index]->as<ToolCallGroupEntry>()
                                                                         ->calls[at]]() -> QVariant {
      for (const QVariant& input : inputs) {
        if (isWholeInputOf(input, call)) return input;
      }
      return QVariant();
    });
    whole = co_await matching;
  } catch (...) {
    AppLogger::warning(QStringLiteral("[Chat] 读取工具输入失败 toolCallId=") + callId, std::current_exception());
  }
  // Removed after a failure too, so the input can be asked for again the next time.
  inputsLoading_.remove(itemId);
  // An invalid value means that the read failed or no input matched; the shortened input then
  // stays.
  if (!whole.isValid() || disposed_) co_return;
  // A second lookup, since the comparison was another wait: the earlier indexes may point to a
  // different entry by now.
  const auto [index, at] = placeOfCall(state_->entries, itemId);
  if (index < 0) co_return;
  const auto* group = state_->entries[index]->as<ToolCallGroupEntry>();
  ToolCallItem call = group->calls[at];
  call.input = std::move(whole);
  // An empty inputCut marks the input as whole, so loadOpenedToolInputs passes over this call from
  // now on.
  call.inputCut.clear();
  ToolCallList calls = group->calls;
  calls.replace(at, std::move(call));
  ChatSessionState next = draft();
  next.entries = next.entries.withEntry(index, group->copyWith(std::move(calls), std::nullopt));
  publish(std::move(next));
}

// Puts a read history into next, unless the entries changed since shown was taken. Returns whether
// it did; next is untouched otherwise.
bool ChatSessionController::takeHistory(ChatSessionState& next, const ChatEntryList& shown, ChatEntryList entries) {
  if (!state_->entries.isSameAs(shown)) {
    // Events of a run came in while the history was read: it is older than what is shown (a reply's first
    // words would go with it), so the entries stay. A controller that saw its session from the start shows
    // all of it already; any other reads the history again once the run is over.
    if (!sawSessionFromStart_) historyOutdated_ = true;
    return false;
  }
  // A history brings nothing that arrived unseen: what it holds was there before. The entries left unread stay as
  // many as they were, however many entries the history reads into.
  const int unread = next.unreadCount();
  // Counted before the list is moved away in the next line.
  next.currentRound = countUserMessages(entries);
  next.entries = std::move(entries);
  // With 6 entries read and 2 unread, the last read index is 6 - 1 - 2 = 3. With 1 entry and 3
  // unread it would be -3, so it is held at -1, nothing read.
  next.lastReadIndex = std::max(-1, next.entries.size() - 1 - unread);
  return true;
}

// Does nothing while a run is busy; the end of the run calls it again. The flag is cleared before
// the read so that takeHistory can set it anew if further events overtake that read.
void ChatSessionController::rereadHistoryIfOutdated() {
  if (!historyOutdated_ || disposed_ || state_->runState.isBusy()) return;
  historyOutdated_ = false;
  // Not awaited: the read publishes what it finds.
  rereadHistory();
}

// Reads like loadHistory but without the loading state, so the entries stay visible. A failed read
// changes nothing and is not repeated by itself.
QCoro::Task<void> ChatSessionController::rereadHistory() {
  const auto self = shared_from_this();
  const ChatEntryList shown = state_->entries;
  auto read = readHistory(state_->sessionId);
  std::optional<ChatEntryList> entries = co_await read;
  if (!entries || disposed_) co_return;
  ChatSessionState next = draft();
  if (takeHistory(next, shown, std::move(*entries))) publish(std::move(next));
  // Goes round again if events came in during this read as well and no run is busy.
  rereadHistoryIfOutdated();
}

// Assigning subscription_ replaces the one for the previous session id. The callback captures a
// plain this, as a shared pointer in it would keep the controller alive for as long as it is
// subscribed.
void ChatSessionController::bindSessionEvents(const QString& sessionId) {
  subscription_ = services_.client->subscribeSessionStream(
      sessionId, [this](const BorvikStreamEventPtr& event) { handleStreamEvent(event); });
}

// Coroutines under way still hold the controller, so it can outlive this call; the flag tells the
// loads of history and tool inputs to drop their results.
void ChatSessionController::dispose() {
  disposed_ = true;
  subscription_.reset();
}

// ---- stream events -----------------------------------------------------------------------------------------------

void ChatSessionController::handleStreamEvent(const BorvikStreamEventPtr& event) {
  // A slot connected to stateChanged may release the last owner while this method is still
  // running.
  const auto self = shared_from_this();
  // The reducer is told beforehand whether a silent resend is possible, by the same conditions
  // that send checks after a failed call.
  const bool canResend = lastRun_ && !lastRun_->silentResendUsed && silentAuthRefresher_;
  ChatStreamStep step =
      reduceChatStreamEvent(ChatStreamInput{state_, services_.clock->now(), canResend}, memory_, *event);
  const ChatStreamEffects& effects = step.effects;
  // Tracking and logging come before the new state is taken over, so they report the session id
  // and run the event arrived in.
  if (effects.skillCall) trackSkillCall(effects.skillCall->skillName, effects.skillCall->conversationId);
  if (effects.runEnded && effects.runEnded->status == RunStatus::failed) {
    logFailedRun(effects.runEnded->error, effects.runEnded->conversationId);
  }
  // Compared by pointer: a step that hands back the same state object emits nothing. The new state
  // is in place before the signal, so slots that ask the controller see it.
  if (step.state != state_) {
    ChatSessionStatePtr previous = std::exchange(state_, std::move(step.state));
    emit stateChanged(previous, state_);
  }
  // Run after the state is replaced, since it checks there that no run is busy any more.
  if (effects.runEnded) rereadHistoryIfOutdated();
  if (effects.refreshAndResend) {
    // Spent before the refresh starts, so neither a further event nor the failing call itself can
    // begin another one.
    lastRun_->silentResendUsed = true;
    // Not awaited: other events and operations go on while the token is refreshed.
    refreshAndResend(*effects.refreshAndResend);
  }
}

// Without a tracking service nothing is sent, and an empty conversation id is left out of the
// properties.
void ChatSessionController::trackSkillCall(const QString& skillName, const QString& conversationId) {
  if (!services_.tracking) return;
  Json properties = Json::object();
  properties["vellomir_skill_name"] = skillName.toStdString();
  if (!conversationId.isEmpty()) properties["vellomir_conversation_id"] = conversationId.toStdString();
  properties["vellomir_session_id"] = state_->sessionId.toStdString();
  services_.tracking->track(QStringLiteral("vellomir_session_skill_call"), QStringLiteral("vellomir_session_create"),
                            std::move(properties));
}

// ---- publishing ----------------------------------------------------------------------------------------------------

void ChatSessionController::publish(ChatSessionState next) {
  // An equal state is dropped, so callers may publish without checking whether they changed
  // anything. Otherwise the old snapshot is kept until the signal has been sent, because slots
  // receive both.
  if (isSameSessionState(next, *state_)) return;
  ChatSessionStatePtr previous = std::move(state_);
  state_ = std::make_shared<const ChatSessionState>(std::move(next));
  emit stateChanged(previous, state_);
}

// Works on a copy: changes to the entries or run state take effect when the edit is published.
ChatSessionEdit ChatSessionController::edit() { return ChatSessionEdit(*state_, memory_, services_.clock->now()); }

void ChatSessionController::logFailedRun(const std::optional<QString>& error,
                                         const std::optional<QString>& conversationId) const {
  QString line = QStringLiteral("[Chat] 回合失败 sessionId=") + state_->sessionId;
  if (conversationId && !conversationId->trimmed().isEmpty()) line += QStringLiteral(" conversationId=") + *conversationId;
  // Names the model the failed run was sent with, which may differ from config_ by now; config_
  // serves when nothing has been sent yet. Blank parts are left out of the line.
  const QString model = lastRun_ ? lastRun_->config.modelId : config_.modelId;
  if (!model.trimmed().isEmpty()) line += QStringLiteral(" model=") + model;
  if (error && !error->trimmed().isEmpty()) line += QStringLiteral(" error=") + *error;
  AppLogger::error(line);
}

void ChatSessionController::finishActiveRun(std::optional<QString> error, RunStatus status) {
  if (status == RunStatus::failed) {
    // Refers into the current state, so it is logged before publish replaces that state.
    const std::optional<ActiveRun>& run = state_->runState.activeRun;
    logFailedRun(error, run ? run->conversationId : std::nullopt);
  }
  ChatSessionEdit finished = edit();
  finished.finishRun(std::move(error), status);
  publish(finished);
  // Comes after publish: before it the state would still be busy and an outdated history would not
  // be read again.
  rereadHistoryIfOutdated();
}

// Ends the run first and adds the failure notice as a separate change, so listeners can see two
// state changes. The error text is stored with the run; the notice itself carries none.
void ChatSessionController::failRun(const QString& error) {
  finishActiveRun(error, RunStatus::failed);
  appendSystemNotice(SystemMessageType::generationFailed, QString());
}

void ChatSessionController::appendSystemNotice(SystemMessageType type, const QString& text) {
  ChatSessionEdit noticed = edit();
  noticed.appendSystemNotice(type, text);
  publish(noticed);
}

}  // namespace dorvane
