/*
 * Runs one chat page by joining the session's controller with the timeline, the composer, the send
 * configuration, approvals, questions, search and replay. A new controller state enters at
 * onControllerState: the replay host first decides which entries the timeline shows, then the
 * reactions and the composer follow. A message goes the other way, from the composer to the send
 * configuration, which has this screen as its target, while small coroutines hold the controller
 * during each request. Work put off to a later frame tests shown_ or visibilityTurn_ before it
 * acts, as the page may have been left by then.
 */
#include "chat/screen/chat_screen.h"

#include <cmath>

#include "cards/card_services.h"
#include "cards/right_sidebar_state.h"
#include "cards/session_workspace_dir.h"
#include "chat/core/chat_session_controller.h"
#include "chat/screen/chat_screen_rules.h"
#include "chat/screen/timeline_scroll_anchor.h"
#include "common/clock.h"
#include "common/frame_scheduler.h"
#include "conversation/chat_texts.h"
#include "common/uncaught_errors.h"
#include "common/url_opener.h"
#include "timeline/auto_scroll_controller.h"
#include "timeline/chat_timeline_controllers.h"
#include "timeline/entry_item_registry.h"
#include "timeline/flickable_scroll_port.h"
#include "timeline/chat_timeline_model.h"
#include "timeline/timeline_entry_texts.h"

namespace dorvane {
namespace {

// Frames after the rows came back in which rows near the reader's place still change height (a long reply read on
// a worker thread arrives a few frames later) and the place is set again.
constexpr int kScrollSettleFrames = 8;
// Less than a pixel is the same place.
constexpr double kScrollTolerance = 0.5;

// Plain coroutine functions (never capturing lambdas): the controller is held for the whole call.
QCoro::Task<bool> sendThrough(std::shared_ptr<ChatSessionController> controller, ChatInputPayload payload) {
  // Without a controller nothing is sent, and the caller gets the same false as for a failed send.
  if (!controller) co_return false;
  auto call = controller->sendMessage(payload.text, payload.blocks, payload.attachments, payload.parts);
  const ChatSendResult result = co_await call;
  co_return result.success;
}

QCoro::Task<bool> retryThrough(std::shared_ptr<ChatSessionController> controller, ChatSessionConfig config) {
  if (!controller) co_return false;
  auto call = controller->retryLastRun(std::move(config));
  const ChatSendResult result = co_await call;
  co_return result.success;
}

QCoro::Task<bool> resolveThrough(std::shared_ptr<ChatSessionController> controller, BorvikApprovalDecisionValue d) {
  if (!controller) co_return false;
  auto call = controller->resolveApproval(d);
  const bool reached = co_await call;
  co_return reached;
}

QCoro::Task<void> answerThrough(std::shared_ptr<ChatSessionController> controller, QString answer) {
  if (!controller) co_return;
  auto call = controller->submitQuestionAnswer(std::move(answer));
  co_await call;
}

QCoro::Task<void> stopThrough(std::shared_ptr<ChatSessionController> controller) {
  if (!controller) co_return;
  auto call = controller->requestStop();
  co_await call;
}

QCoro::Task<void> loadThrough(std::shared_ptr<ChatSessionController> controller) {
  if (!controller) co_return;
  auto call = controller->loadHistory();
  co_await call;
}

QCoro::Task<void> retryOf(QPointer<ChatSendConfiguration> config) {
  if (!config) co_return;
  auto call = config->retry();
  co_await call;
}

}  // namespace

// The order of the steps counts: acquireController reads config_, the reactions and the replay use
// the lease, and the composer's config reads both config_ and replay_. The caller must supply
// suggestionCache, modelCache and clock; frames, cards, controllers and rightSidebar may be null.
ChatScreen::ChatScreen(Deps deps, Entry entry, QObject* parent)
    : QObject(parent), deps_(std::move(deps)), entry_(std::move(entry)),
      timeline_(std::make_unique<ChatTimelineModel>(deps_.clock ? *deps_.clock : systemClock(), nullptr)),
      suggestions_(*deps_.suggestionCache, deps_.fetchSuggestions) {
  makeTimeline();
  ChatSendConfiguration::Ports configPorts = deps_.config;
  configPorts.target = this;
  config_ = std::make_unique<ChatSendConfiguration>(*deps_.modelCache, configPorts,
                                                    isDraftChatSessionKey(entry_.sessionRef));
  acquireController();
  makeReactions();
  connect(config_.get(), &ChatSendConfiguration::changed, this, &ChatScreen::configChanged);
  connect(config_.get(), &ChatSendConfiguration::changed, this, &ChatScreen::syncComposerConfig);
  // The retry bar's text follows the run's error and the selected model.
  connect(this, &ChatScreen::stateChanged, this, &ChatScreen::retryMessageChanged);
  connect(this, &ChatScreen::configChanged, this, &ChatScreen::retryMessageChanged);
  // Queued: a send clears the prefill from inside the composer's own send, which must not lose its composer.
  connect(config_.get(), &ChatSendConfiguration::prefillChanged, this, [this] { composerStale_ = true; });
  // The direct connection above marks the composer stale at once, and this one replaces it from
  // the event loop. Two prefill changes in one turn queue two calls, but the first clears the mark
  // and the second returns without building anything.
  connect(config_.get(), &ChatSendConfiguration::prefillChanged, this, &ChatScreen::rebuildComposer,
          Qt::QueuedConnection);
  makeReplay();
  // Connected after makeReplay, because both onControllerState and syncReplay use replay_.
  if (controller()) {
    connect(controller(), &ChatSessionController::stateChanged, this, &ChatScreen::onControllerState);
    syncReplay();
  }
  if (deps_.rightSidebar) {
    connect(deps_.rightSidebar, &RightSidebarState::visibleChanged, this, &ChatScreen::rightSidebarChanged);
  }
  if (deps_.cards) {
    // A conversation's chip shows the working folder of the conversation on screen.
    connect(&deps_.cards->workspace(), &SessionWorkspaceDir::folderChanged, this, &ChatScreen::configChanged);
  }
  ChatConfigBar::Ports barPorts = deps_.configBar;
  // Passed as functions, so the bar reads the state at the moment it asks and not the state at
  // construction.
  barPorts.busy = [this] { return busy(); };
  barPorts.isDraft = [this] { return isDraftView(); };
  barPorts.isShown = [this] { return shown_; };
  configBar_ = std::make_unique<ChatConfigBar>(*config_, barPorts);
  rebuildComposer();
  suggestions_.start();
  startDetached(config_->loadConfig());
  // The selected case's folder is applied for drafts and sessions alike, but a pending draft is
  // taken up by a draft key alone.
  if (deps_.frames) {
    deps_.frames->afterFrame(this, [this] {
      if (!shown_) return;
      applyCaseFolder();
      if (isHomeDraft()) config_->consumePendingDraftIfNeeded();
    });
  }
}

// The timeline's actions, and its controllers where the screen can draw (frames, a clock and a clipboard).
void ChatScreen::makeTimeline() {
  // Ports the caller has set are kept and the empty ones filled in. The session key is read from
  // entry_ on each call, so it follows a later setSessionRef.
  TimelineActions::Ports timelinePorts = deps_.timeline;
  if (!timelinePorts.clock) timelinePorts.clock = deps_.clock;
  if (!timelinePorts.sessionKey) timelinePorts.sessionKey = [this] { return entry_.sessionRef; };
  if (!timelinePorts.sessionId) timelinePorts.sessionId = [this] { return sessionIdForTracking(); };
  timelineActions_ = std::make_unique<TimelineActions>(std::move(timelinePorts));
  // A call opened shows its whole input: a history gives a long one cut.
  connect(timelineActions_.get(), &TimelineActions::expandedChanged, this, [this] {
    // Opening a call leaves the entries as they were, and loadOpenedToolInputs returns early for a
    // list it has already looked at. Emptying the remembered list makes it look again.
    inputsLookedAt_ = ChatEntryList();
    loadOpenedToolInputs();
  });
  // If one of the three is missing, timelineControllers_ stays null; the methods below test it
  // before they scroll or reveal anything.
  if (deps_.frames && deps_.clock && deps_.timeline.clipboard) {
    ChatTimelineControllers::Ports ports;
    ports.isShown = [this] { return shown_; };
    ports.isActive = [this] { return active_; };
    ports.selectableTexts = [this] {
      QList<TimelineSelection::EntryText> texts;
      if (!controller()) return texts;
      const ChatEntryList& entries = controller()->state()->entries;
      const QList<QString> shown = selectableTexts_.of(entries);
      // Texts and entries are paired by index. A null entry keeps its place with an empty id, so
      // the ones after it do not shift onto the wrong text.
      for (int i = 0; i < entries.size(); ++i) texts.append({entries[i] ? entries[i]->id : QString(), shown[i]});
      return texts;
    };
    timelineControllers_ = std::make_unique<ChatTimelineControllers>(std::move(ports), *deps_.frames, *deps_.clock,
                                                                      *deps_.timeline.clipboard);
  }
}

// The session's controller, shared with the other screens of the same session.
void ChatScreen::acquireController() {
  // The controller can outlive this screen, as other screens may hold it too, so its callback gets
  // a weak pointer and does nothing once the screen has gone.
  QPointer<ChatScreen> self(this);
  ChatControllerKey key;
  // Taken from controllerRef, which setSessionRef leaves alone: a new session key changes the
  // screen's entry but keeps this lease.
  key.sessionRef = entry_.controllerRef;
  key.config = config_->currentConfig();
  key.forcedDraft = entry_.isDraft;
  key.onSessionPromoted = [self](const QString& previous, const QString& next) {
    if (self) self->handlePromoted(previous, next);
  };
  // Without a source of controllers the lease stays empty, and the screen then behaves as a draft
  // that is not busy.
  if (deps_.controllers) lease_ = deps_.controllers->acquire(key);

}

// What the screen does when the session's state calls for it: approvals, questions, notices, tracking.
void ChatScreen::makeReactions() {
  ChatScreenReactions::Ports reactionPorts = deps_.reactions;
  reactionPorts.markRead = [this] {
    if (!controller()) return false;
    // States are compared by pointer: the port answers true when markRead put another state in
    // place and false when it left the same one.
    const ChatSessionStatePtr before = controller()->state();
    controller()->markRead();
    return controller()->state() != before;
  };
  reactionPorts.trackingValues = [this] {
    // Read when the values are asked for. A model id of blanks trims to nothing and is reported as
    // "unknown", while a missing expert or case gives an empty text.
    const QString model = config_->selectedModelId().trimmed();
    const auto expert = config_->selectedExpert();
    const auto selectedCase = this->selectedCase();
    return ChatRunTracker::Captured{model.isEmpty() ? QStringLiteral("unknown") : model,
                                    expert ? expert->id.trimmed() : QString(),
                                    selectedCase ? selectedCase->id.trimmed() : QString()};
  };
  // The controller is fetched from the lease on each call, and the coroutine's parameter then
  // holds it until the answer arrives.
  reactionPorts.resolveApproval = [this](BorvikApprovalDecisionValue d) { return resolveThrough(lease_.controller(), d); };
  reactionPorts.submitAnswer = [this](QString answer) { return answerThrough(lease_.controller(), std::move(answer)); };
  if (deps_.syncSummary) {
    reactionPorts.syncSummary = [this](const ChatSessionState& state) {
      deps_.syncSummary(state, config_->effectiveWorkingDirectory());
    };
  }
  reactions_ = std::make_unique<ChatScreenReactions>(reactionPorts, search_, *deps_.clock);
  connect(reactions_.get(), &ChatScreenReactions::loginExpired, this, [this] {
    if (deps_.triggerUnauthorized) deps_.triggerUnauthorized();
  });
  connect(reactions_.get(), &ChatScreenReactions::pointsRanOut, this, [this](bool member) {
    // The run is stopped even if the screen is no longer shown; the tip needs a shown screen.
    startDetached(stopThrough(lease_.controller()));
    if (shown_) startDetached(showPointsTip(member));
  });
  connect(reactions_.get(), &ChatScreenReactions::questionStarted, this, [this] {
    if (config_->prefillText()) config_->setPrefill(std::nullopt);
  });
  connect(reactions_.get(), &ChatScreenReactions::approvalChanged, this, &ChatScreen::interactionChanged);
  connect(reactions_.get(), &ChatScreenReactions::questionChanged, this, &ChatScreen::interactionChanged);
}

void ChatScreen::makeReplay() {
  replayController_ = std::make_unique<ChatHistoryReplayController>(*deps_.clock);
  // The search's marks belong to the session's entries, not to the replay's.
  replay_ = std::make_unique<ChatReplayHost>(*replayController_, deps_.confirmReplay, [this] { closeSearch(); });
  connect(replay_.get(), &ChatReplayHost::changed, this, [this] {
    // The timeline gets its entries before followReplay, whose scroll waits for the end of the
    // frame and so measures a list that has the new rows.
    showTimelineEntries();
    followReplay();
    syncComposerConfig();
    emit stateChanged();
  });
}

// Cleared before the members are destroyed, so a state change or frame callback that arrives
// during the teardown stops at its test of shown_.
ChatScreen::~ChatScreen() { shown_ = false; }

bool ChatScreen::isDraftView() const {
  return !controller() || controller()->state()->lifecycle == SessionLifecycle::draft;
}

QString ChatScreen::title() const {
  if (!controller()) return {};
  const ChatSessionState& state = *controller()->state();
  return chatSessionTitle(state.sessionId, deps_.historySessions ? deps_.historySessions() : QList<ChatHistorySession>(),
                          state.entries);
}

QObject* ChatScreen::urlOpenerObject() const { return deps_.timeline.opener; }

QObject* ChatScreen::timelineControllersObject() const { return timelineControllers_.get(); }

QObject* ChatScreen::timelineObject() const { return timeline_.get(); }

bool ChatScreen::busy() const { return controller() && controller()->state()->runState.isBusy(); }
bool ChatScreen::runFailed() const { return controller() && controller()->state()->runState.status == RunStatus::failed; }

QString ChatScreen::retryMessage() const {
  return retryRunMessage(controller() ? controller()->state()->runState.error : std::nullopt, modelLabel());
}

// A load with entries already on screen does not count, so the conversation stays visible while it
// is read again.
bool ChatScreen::loadingHistory() const {
  return controller() && controller()->state()->lifecycle == SessionLifecycle::loading &&
         controller()->state()->entries.isEmpty();
}

QString ChatScreen::modelChipLabel() const {
  // A label that is blank after trimming counts as no model, and the chip says so instead of
  // standing empty.
  const ChatModelOption option = selectedModelOption(config_->liveModels(), config_->selectedModelId());
  const QString label = option.label().trimmed();
  return label.isEmpty() ? QStringLiteral("未选择模型") : label;
}

QString ChatScreen::expertLabel() const {
  const auto expert = config_->selectedExpert();
  return expert ? expert->name : QStringLiteral("选择专家");
}

WorkingFolderChip ChatScreen::folderChip() const {
  ChatCaseContext* cases = deps_.config.cases;
  const auto sessionCase = cases ? cases->currentSessionCase() : std::nullopt;
  const auto recorded = cases ? cases->caseSessionFolder(entry_.sessionRef) : std::nullopt;
  QString given = config_->currentConfig().workspaceDir.value_or(QString());
  if (deps_.cards && !isDraftView()) {
    // The cards' workspace belongs to the session they show, which need not be this one. Its
    // folder replaces the configured one if the trimmed keys agree, as " s1 " and "s1" do; a draft
    // keeps the configured folder.
    const SessionWorkspaceDir& onScreen = deps_.cards->workspace();
    if (onScreen.sessionKey().trimmed() == entry_.sessionRef.trimmed()) given = onScreen.folder();
  }
  return workingFolderChip(given, recorded.value_or(QString()), sessionCase, !busy(), isDraftView());
}

void ChatScreen::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  // Numbers each change of visibility, so that a frame callback can tell it is out of date. A
  // release queued on leaving at turn 4 finds turn 5 if the reader is back before the frame ends,
  // and leaves the rows alone.
  ++visibilityTurn_;
  reactions_->setActive(active);
  // Hands active_ on to the replay host, so it must come after the assignment above.
  syncReplay();
  emit stateChanged();
  if (active_) {
    setDrawn(true);
  } else {
    scheduleRelease();
  }
  // What follows is for a screen coming into view: its case folder, the read mark, the result
  // cards and the first load of its history.
  if (!active_ || !controller()) return;
  config_->applySelectedCaseWorkspace(entry_.sessionRef);
  // A busy session keeps its unread count here.
  if (!busy()) controller()->markRead();
  reactions_->syncSessionResultCards(*controller()->state());
  loadHistoryIfNeeded();
}

void ChatScreen::scheduleRelease() {
  if (!drawn_) return;
  // Measured now, while the rows are where the reader left them.
  if (timelineControllers_) {
    // A measurement that finds nothing keeps the earlier anchor. A reader who leaves again before
    // the rows are back therefore still returns to the old place.
    if (auto anchor = captureTimelineScrollAnchor(*timeline_, timelineControllers_->registry())) anchor_ = anchor;
  }
  // Without a frame scheduler the rows go at once; otherwise they stay until the frame ends, in
  // case the screen is shown again first.
  if (!deps_.frames) return setDrawn(false);
  deps_.frames->afterFrame(this, [this, turn = visibilityTurn_] {
    if (turn == visibilityTurn_) setDrawn(false);
  });
}

void ChatScreen::setDrawn(bool drawn) {
  if (drawn == drawn_) return;
  drawn_ = drawn;
  // Each change starts with the surrounding rows not built; timelineBuilt sets the flag once the
  // rows at the reader's place are there.
  drawnAround_ = false;
  // Read again from the entries when a selection asks for them.
  if (!drawn_) selectableTexts_ = TimelineSelectableTexts();
  emit drawnChanged();
}

// Puts the reader back in place first and lets the surrounding rows follow a frame later. The flag
// makes fillAround act once per drawing, even if the timeline reports itself built twice.
void ChatScreen::timelineBuilt() {
  restoreScroll(kScrollSettleFrames);
  const auto fillAround = [this, turn = visibilityTurn_] {
    if (turn != visibilityTurn_ || !drawn_ || drawnAround_) return;
    drawnAround_ = true;
    emit drawnChanged();
  };
  if (!deps_.frames) return fillAround();
  deps_.frames->afterFrame(this, fillAround);
}

// Sets the place, waits a frame and calls itself with one frame less. Starting at 8 it places the
// list up to nine times, the last with 0 frames left. It stops early if the screen is hidden or
// the list was moved by something else.
void ChatScreen::restoreScroll(int frames) {
  if (!anchor_ || !timelineControllers_ || !active_) return;
  const EntryItemRegistry& registry = timelineControllers_->registry();
  const std::optional<double> placed = restoreTimelineScrollAnchor(*anchor_, *timeline_, registry);
  if (frames <= 0 || !deps_.frames) {
    // An anchor that could not be placed is kept for the next time the timeline is built.
    if (placed) anchor_.reset();
    return;
  }
  deps_.frames->afterFrame(this, [this, frames, placed, turn = visibilityTurn_] {
    if (turn != visibilityTurn_ || !timelineControllers_) return;
    const std::optional<double> now = timelineContentY(timelineControllers_->registry());
    // The reader, or the end follower, moved the list since: the place is theirs.
    if (placed && (!now || std::abs(*now - *placed) > kScrollTolerance)) {
      anchor_.reset();
      return;
    }
    restoreScroll(frames - 1);
  });
}

void ChatScreen::setSessionRef(const QString& sessionRef) {
  if (sessionRef == entry_.sessionRef) return;
  entry_.sessionRef = sessionRef;
  config_->setDraftScreen(isDraftChatSessionKey(sessionRef));
  // The matches belong to the entries searched under the old key.
  search_.reset();
  config_->applySelectedCaseWorkspace(sessionRef);
  loadHistoryIfNeeded();
}

// Goes by the controller's own session id, not by the screen's key. A draft returns before it is
// recorded, so its later session id can still be loaded.
void ChatScreen::loadHistoryIfNeeded() {
  if (!controller() || controller()->state()->lifecycle == SessionLifecycle::draft) return;
  const QString id = controller()->state()->sessionId;
  if (loadedHistory_.contains(id)) return;
  // Recorded before the load begins, so that showing the screen again during the load does not
  // start a second one.
  loadedHistory_.insert(id);
  startDetached(loadThrough(lease_.controller()));
}

// Returns true when the key was used here and false when it is left to the caller. The rule gets
// the active, search and replay state, so the same key can mean different things: closing the
// search or stopping the replay, for example.
bool ChatScreen::handleKey(int key, int modifiers, bool autoRepeat) {
  switch (chatScreenKeyAction(ChatKeyPress::of(key, modifiers, autoRepeat), active_, search_.isOpen(), replaying())) {
    case ChatScreenKeyAction::none:
      return false;
    case ChatScreenKeyAction::openSearch:
      openSearch();
      return true;
    case ChatScreenKeyAction::closeSearch:
      closeSearch();
      return true;
    case ChatScreenKeyAction::nextMatch:
      goToMatch(1);
      return true;
    case ChatScreenKeyAction::previousMatch:
      goToMatch(-1);
      return true;
    case ChatScreenKeyAction::toggleReplay:
      toggleReplay();
      return true;
    case ChatScreenKeyAction::stopReplay:
      replay_->stop();
      return true;
  }
  return false;
}

// Judged by the screen's key, whereas isDraftView goes by the controller's lifecycle. The two can
// differ: the key "s1" without a controller is a draft view but no home draft.
bool ChatScreen::isHomeDraft() const { return isDraftChatSessionKey(entry_.sessionRef); }

void ChatScreen::flushInputDraft() {
  if (composer_) composer_->persistNow();
}

void ChatScreen::resetDraftWorkspace() {
  if (isHomeDraft()) config_->resetDraftWorkspaceToDefault();
}

void ChatScreen::applyCaseFolder() { config_->applySelectedCaseWorkspace(entry_.sessionRef); }

// A draft takes the folder of the newly selected case; a screen on a session keeps what it has.
void ChatScreen::caseSelected() {
  if (isHomeDraft()) applyCaseFolder();
}

void ChatScreen::takePendingExpertAfterFrame() {
  if (!deps_.frames) return;
  deps_.frames->afterFrame(this, [this] {
    // Tested when the frame ends, since the screen may have been given a session key by then.
    // Without a scheduler the method does nothing.
    if (shown_ && isHomeDraft()) config_->consumePendingDraftIfNeeded();
  });
}

void ChatScreen::openSearch() {
  if (controller()) search_.openSearch(controller()->state()->entries);
  // The field exists once the bar has been laid out.
  const auto focusAndReveal = [this] {
    if (!shown_) return;
    search_.selectText();
    revealActiveMatch();
  };
  if (deps_.frames) {
    deps_.frames->afterFrame(this, focusAndReveal);
  } else {
    focusAndReveal();
  }
}

void ChatScreen::closeSearch() { search_.closeSearch(); }

void ChatScreen::updateQuery(const QString& query) {
  if (!controller()) return;
  search_.updateQuery(query, controller()->state()->entries);
  revealActiveMatch();
}

void ChatScreen::goToMatch(int step) {
  search_.goToMatch(step);
  revealActiveMatch();
}

void ChatScreen::revealActiveMatch() {
  const auto match = search_.activeMatch();
  if (timelineControllers_ && controller() && match) {
    timelineControllers_->revealActiveMatch(controller()->state()->entries, match->entryId);
  }
}

void ChatScreen::retry() { startDetached(retryOf(QPointer<ChatSendConfiguration>(config_.get()))); }

// The question becomes the prefill, and the composer built after prefillChanged takes it as its
// initial text.
void ChatScreen::chooseSuggestion(const QString& question) { config_->setPrefill(question); }

void ChatScreen::showRightSidebar() {
  if (deps_.rightSidebar) deps_.rightSidebar->setVisible(true);
}

QObject* ChatScreen::cardsObject() const { return deps_.cards; }

bool ChatScreen::rightSidebarVisible() const { return deps_.rightSidebar && deps_.rightSidebar->visible(); }

void ChatScreen::toggleReplay() { replay_->toggle(); }

void ChatScreen::syncReplay() {
  const ChatSessionStatePtr state = controller() ? controller()->state() : nullptr;
  if (!state) return;
  replay_->setInputs({state->sessionId, state->entries, busy(), active_});
  // Called directly as well, so the timeline has the new entries whether or not the host reports a
  // change.
  showTimelineEntries();
}

void ChatScreen::showTimelineEntries() {
  timeline_->setReplaying(replay_->isReplaying());
  // Taken from the replay host and not from the controller, because a running replay shows its own
  // entries.
  timeline_->setEntries(replay_->shownEntries());
}

void ChatScreen::followReplay() {
  const bool started = !replayRunning_ && replay_->isReplaying();
  const bool ended = replayRunning_ && !replay_->isReplaying();
  // Updated before the returns below, so a replay that starts or ends while the screen is inactive
  // is not taken for a new start or end later.
  replayRunning_ = replay_->isReplaying();
  if (!active_ || !timelineControllers_) return;
  // While it runs the replay moves the list itself: a follow or hold of the end still under way from the
  // conversation's opening is dropped.
  if (started) timelineControllers_->autoScroll().cancel();
  if (ended) {
    timelineControllers_->autoScroll().scrollToBottom();
    return;
  }
  // One scroll per frame is enough: if the replay changes five times within a frame, the first
  // queues the scroll and the other four return here.
  if (!replayRunning_ || replayScrollPending_ || !deps_.frames) return;
  replayScrollPending_ = true;
  deps_.frames->afterFrame(this, [this] {
    // Cleared before the early return; a frame without a position would otherwise block every
    // later scroll of the replay.
    replayScrollPending_ = false;
    FlickableScrollPort& port = timelineControllers_->scrollPort();
    if (!shown_ || !port.hasPosition()) return;
    // A replay that has revealed nothing yet stands at the top; after that the list is kept at its
    // end. The zero duration makes it a jump.
    const bool nothingRevealed = replay_->isReplaying() && replay_->shownEntries().isEmpty();
    port.animateTo(nothingRevealed ? 0 : port.maxExtent(), std::chrono::milliseconds(0));
  });
}

void ChatScreen::onControllerState() {
  if (!shown_) return;
  // Held for the whole call, so that *state stays valid if a reaction puts a new state in place,
  // as marking the session read can.
  const ChatSessionStatePtr state = controller()->state();
  // First, because the parts below work on a timeline that must already have the new entries. The
  // screen's own signal goes out last, when all of them have caught up.
  syncReplay();
  if (timelineControllers_) timelineControllers_->sync(*state);
  reactions_->onStateChanged(*state);
  syncComposerConfig();
  loadOpenedToolInputs();
  emit stateChanged();
}

void ChatScreen::loadOpenedToolInputs() {
  // Runs on every state change, so a list already looked at ends it at once; text that changes
  // elsewhere in the state costs nothing here.
  if (!controller() || !timelineActions_ || controller()->state()->entries.isSameAs(inputsLookedAt_)) return;
  inputsLookedAt_ = controller()->state()->entries;
  const TimelineActions& actions = *timelineActions_;
  controller()->loadOpenedToolInputs([&actions](const QString& key) { return actions.isExpanded(key); });
}

void ChatScreen::rebuildComposer() {
  // Without the stale mark an existing composer is kept.
  if (!composerStale_ && composer_) return;
  composerStale_ = false;
  ChatComposer::Ports ports = deps_.composer;
  // The send goes through the configuration, not straight to the controller.
  ports.onSend = [this](ChatInputPayload payload) { return config_->send(std::move(payload)); };
  ports.onStop = [this] {
    if (deps_.track) deps_.track(QStringLiteral("vellomir_session_stop"), nlohmann::ordered_json::object());
    return stopThrough(lease_.controller());
  };
  ports.onAttachmentsAdded = [this](QStringList paths) {
    nlohmann::ordered_json properties = nlohmann::ordered_json::object();
    properties["vellomir_attach_paths"] = paths.join(QLatin1Char(',')).toStdString();
    const QString id = controller() ? controller()->state()->sessionId.trimmed() : QString();
    // A draft may have no session id yet; the property is then left out instead of being sent
    // empty.
    if (!id.isEmpty()) properties["vellomir_session_id"] = id.toStdString();
    if (deps_.track) deps_.track(QStringLiteral("vellomir_session_attach"), properties);
  };
  composer_ = std::make_unique<ChatComposer>(ports, composerConfig());
  composer_->start();
  emit composerChanged();
}

ChatComposer::Config ChatScreen::composerConfig() const {
  ChatComposer::Config config;
  // Without a controller the status counts as idle, so a first message can be written and sent as
  // soon as a model is chosen.
  const RunStatus status = controller() ? controller()->state()->runState.status : RunStatus::idle;
  config.isBusy = busy();
  config.replaying = replay_ && replay_->isReplaying();
  // Sending is open in the idle and failed states and needs a model id that is not blank: a failed
  // run with the id " " gives false.
  config.canSend = (status == RunStatus::idle || status == RunStatus::failed) &&
                   !config_->selectedModelId().trimmed().isEmpty();
  config.supportsImage = config_->selectedModelSupportsImage();
  config.initialText = config_->prefillText();
  if (isDraftView()) {
    config.hintText = QStringLiteral("让Dorvane帮你快速翻遍法规，精准有据");
    // All draft views share this one key, whatever number their own session key carries.
    config.draftKey = QString::fromLatin1(kDraftSessionKey);
  }
  return config;
}

void ChatScreen::syncComposerConfig() {
  // Changes the present composer in place; a new prefill goes through rebuildComposer instead.
  if (composer_) composer_->setConfig(composerConfig());
}

QCoro::Task<void> ChatScreen::showPointsTip(bool member) {
  if (!deps_.pointsTip) co_return;
  // The tip can stay open for a long time and the screen may go meanwhile, so self is tested
  // before a member is touched again.
  QPointer<ChatScreen> self(this);
  auto tip = deps_.pointsTip(member);
  const bool upgrade = co_await tip;
  // Members see the tip too, but the purchase page opens for a non-member who chose to upgrade.
  if (!self || !shown_ || member || !upgrade) co_return;
  if (deps_.track) deps_.track(QStringLiteral("vellomir_vip_entry_click"), {{"vellomir_entry_pos", "积分不足"}});
  if (deps_.openMemberPurchasePage) deps_.openMemberPurchasePage();
}

std::optional<CaseInfo> ChatScreen::selectedCase() const {
  return deps_.config.cases ? deps_.config.cases->selectedCase() : std::nullopt;
}

QString ChatScreen::sessionIdForTracking() const { return controller() ? controller()->state()->sessionId : QString(); }

void ChatScreen::setControllerConfig(ChatSessionConfig config) {
  if (controller()) controller()->setConfig(std::move(config));
}

QCoro::Task<bool> ChatScreen::sendMessage(ChatInputPayload payload) {
  // The argument is a copy of the lease's pointer, which keeps the controller alive until the send
  // has ended.
  return sendThrough(lease_.controller(), std::move(payload));
}

QCoro::Task<bool> ChatScreen::retryLastRun(ChatSessionConfig config) {
  return retryThrough(lease_.controller(), std::move(config));
}

void ChatScreen::handlePromoted(const QString& previous, const QString& next) {
  // The new session joins the case selected at this moment. That happens before onPromoted is
  // called, so a listener that looks up the session's case can already find it.
  const auto selectedCase = this->selectedCase();
  if (selectedCase && deps_.appendSessionToCase) deps_.appendSessionToCase(selectedCase->id, next);
  if (entry_.onPromoted) entry_.onPromoted(previous, next);
}

}  // namespace dorvane
