#pragma once

// One kept conversation as its view sees it: the controller's state turned into what the welcome page or the
// conversation shows, the send configuration, the composer (a new one for each prefill revision), the search,
// the approval countdown and the question overlay. The host's view creates none of this: a ChatScreenRegistry
// makes one ChatScreen per host entry and keeps it for the entry's life.
#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QString>

#include "chat/composer/chat_composer.h"
#include "chat/composer/chat_config_bar.h"
#include "chat/composer/chat_config_bar_rules.h"
#include "chat/core/chat_controller_registry.h"
#include "chat/core/chat_history_lists.h"
#include "chat/core/chat_history_replay_controller.h"
#include "chat/core/chat_replay_host.h"
#include "chat/screen/chat_screen_reactions.h"
#include "chat/screen/timeline_scroll_anchor.h"
#include "chat/core/chat_send_configuration.h"
#include "chat/composer/draft_suggestions.h"
#include "timeline/chat_conversation_search_controller.h"
#include "timeline/timeline_actions.h"
#include "timeline/timeline_entry_texts.h"

namespace dorvane {

class Clock;
class CardServices;
class ChatTimelineControllers;
class ChatTimelineModel;
class FrameScheduler;
class RightSidebarState;

class ChatScreen : public QObject, private ChatSendTarget {
  Q_OBJECT
  Q_PROPERTY(bool isDraftView READ isDraftView NOTIFY stateChanged)
  Q_PROPERTY(QString title READ title NOTIFY stateChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
  Q_PROPERTY(bool runFailed READ runFailed NOTIFY stateChanged)
  // What the retry bar under a failed run says.
  Q_PROPERTY(QString retryMessage READ retryMessage NOTIFY retryMessageChanged)
  Q_PROPERTY(bool loadingHistory READ loadingHistory NOTIFY stateChanged)
  Q_PROPERTY(bool replaying READ replaying NOTIFY stateChanged)
  Q_PROPERTY(bool canReplay READ canReplay NOTIFY stateChanged)
  Q_PROPERTY(QString modelLabel READ modelLabel NOTIFY configChanged)
  Q_PROPERTY(QString modelChipLabel READ modelChipLabel NOTIFY configChanged)
  Q_PROPERTY(QString expertLabel READ expertLabel NOTIFY configChanged)
  Q_PROPERTY(QString folderLabel READ folderLabel NOTIFY configChanged)
  Q_PROPERTY(QString folderTip READ folderTip NOTIFY configChanged)
  Q_PROPERTY(bool rightSidebarVisible READ rightSidebarVisible NOTIFY rightSidebarChanged)
  Q_PROPERTY(QObject* search READ searchObject CONSTANT)
  // The timeline's rows: the session's entries, or the replay's while one runs.
  Q_PROPERTY(QObject* timeline READ timelineObject CONSTANT)
  Q_PROPERTY(QObject* timelineActions READ timelineActionsObject CONSTANT)
  // The timeline's link opener, for the tool views' search results.
  Q_PROPERTY(QObject* urlOpener READ urlOpenerObject CONSTANT)
  // What the result cards and the right sidebar share (CardServices), or null.
  Q_PROPERTY(QObject* cards READ cardsObject CONSTANT)
  // What scrolls, reveals and selects over the timeline's list (ChatTimelineControllers), or null.
  Q_PROPERTY(QObject* timelineControllers READ timelineControllersObject CONSTANT)
  Q_PROPERTY(QObject* composer READ composerObject NOTIFY composerChanged)
  Q_PROPERTY(QObject* suggestions READ suggestionsObject CONSTANT)
  Q_PROPERTY(QObject* configBar READ configBarObject CONSTANT)
  Q_PROPERTY(QObject* approvalCountdown READ approvalCountdownObject NOTIFY interactionChanged)
  // What the conversation draws (the timeline's rows with their text layouts and pictures) is built: from the
  // moment the screen is the shown one until the frame after another one took its place. Its controller, entries,
  // scroll position, selection, search and input stay while it is not.
  Q_PROPERTY(bool drawn READ drawn NOTIFY drawnChanged)
  // The rows around the view may be built (a few at a time): not in the frame that shows a timeline just built,
  // which builds only the rows in view.
  Q_PROPERTY(bool drawnAround READ drawnAround NOTIFY drawnChanged)
  Q_PROPERTY(QObject* questionState READ questionStateObject NOTIFY interactionChanged)

 public:
  // What every screen shares: the services and holders, as functions the application fills.
  struct Deps {
    ChatControllerRegistry* controllers = nullptr;
    RightSidebarState* rightSidebar = nullptr;
    CardServices* cards = nullptr;
    ChatModelCache* modelCache = nullptr;
    DraftSuggestionCache* suggestionCache = nullptr;
    Clock* clock = nullptr;
    ChatSendConfiguration::Ports config;  // the target (the screen and its controller) is set here
    ChatComposer::Ports composer;         // onSend, onStop, drop sink and tracking are set here
    ChatScreenReactions::Ports reactions; // markRead, tracking values, the summary and the answers are set here
    std::function<QList<ChatHistorySession>()> historySessions;
    DraftSuggestions::Fetch fetchSuggestions;
    std::function<void(QString caseId, QString sessionId)> appendSessionToCase;
    std::function<void(QString event, nlohmann::ordered_json properties)> track;
    // The timeline's copying, links, feedback and expanded items; the session key defaults to the screen's.
    TimelineActions::Ports timeline;
    // The window's frames, after which the timeline's scrolling and the search's reveal measure; with the clock
    // and the timeline's clipboard, the screen anchors sends, follows the end, reveals matches and selects.
    FrameScheduler* frames = nullptr;
    ChatConfigBar::Ports configBar;  // busy, isDraft and isShown are set here
    // The points notice (the shell's dialog service); answers true when its upgrade button was pressed,
    // which only a non-member's notice offers.
    std::function<QCoro::Task<bool>(bool member)> pointsTip;
    std::function<void()> openMemberPurchasePage;
    // The backend's expired-login handler (a failed run's text says the login expired).
    std::function<void()> triggerUnauthorized;
    // The replay's confirmation (the shell's dialog service); true when confirmed. Without it a replay starts at once.
    ChatReplayHost::Confirm confirmReplay;
    // The session's summary follows its state, with the screen's effective working folder.
    std::function<void(const ChatSessionState&, std::optional<QString> folder)> syncSummary;
  };
  struct Entry {
    QString sessionRef;
    QString controllerRef;
    bool isDraft = false;
    // The host's promotion handler.
    std::function<void(QString previous, QString next)> onPromoted;
  };

  ChatScreen(Deps deps, Entry entry, QObject* parent = nullptr);
  ~ChatScreen() override;

  bool isDraftView() const;
  QString title() const;
  bool busy() const;
  bool runFailed() const;
  QString retryMessage() const;
  bool loadingHistory() const;
  bool replaying() const { return replay_->isReplaying(); }
  bool canReplay() const { return replay_->canReplay(); }
  QString modelLabel() const { return config_->selectedModelLabel(); }
  QString modelChipLabel() const;
  QString expertLabel() const;
  QString folderLabel() const { return folderChip().label; }
  QString folderTip() const { return folderChip().tooltip; }
  QObject* searchObject() { return &search_; }
  QObject* timelineActionsObject() { return timelineActions_.get(); }
  QObject* urlOpenerObject() const;
  QObject* cardsObject() const;
  QObject* timelineControllersObject() const;
  ChatTimelineControllers* timelineControllers() const { return timelineControllers_.get(); }
  QObject* timelineObject() const;
  ChatTimelineModel& timeline() const { return *timeline_; }
  QObject* composerObject() const { return composer_.get(); }
  QObject* suggestionsObject() { return &suggestions_; }
  QObject* configBarObject() const { return configBar_.get(); }
  ChatConfigBar& configBar() { return *configBar_; }
  QObject* approvalCountdownObject() const { return reactions_->approvalCountdownObject(); }
  QObject* questionStateObject() const { return reactions_->questionStateObject(); }
  ChatSendConfiguration& configuration() { return *config_; }
  ChatSessionController* controller() const { return lease_.get(); }

  // The host's active flag and session reference (a promotion) changed.
  Q_INVOKABLE void setActive(bool active);
  bool drawn() const { return drawn_; }
  bool drawnAround() const { return drawnAround_; }
  // The view built the timeline again (drawn became true): the reader's place comes back.
  Q_INVOKABLE void timelineBuilt();
  void setSessionRef(const QString& sessionRef);
  // Loads the history once per session id (not for a draft).
  void loadHistoryIfNeeded();
  // What the application's holders announce, handed down by the destination. The composer writes its input
  // into the drafts store now.
  void flushInputDraft();
  // A home draft drops its chosen working folder.
  void resetDraftWorkspace();
  // The case folder is applied again: the case sessions' list has new data.
  void applyCaseFolder();
  // A case became selected: a home draft takes its folder.
  void caseSelected();
  // After the next frame a home draft takes the expert (and prompt) the expert store left for it.
  void takePendingExpertAfterFrame();

  // A key that reached the screen unhandled (its key and Qt::KeyboardModifiers): the search's and the replay's
  // keys. True when taken.
  Q_INVOKABLE bool handleKey(int key, int modifiers, bool autoRepeat);
  // Opens the search; after the frame its field takes the focus with its text selected, and the active match
  // comes into view.
  Q_INVOKABLE void openSearch();
  Q_INVOKABLE void closeSearch();
  Q_INVOKABLE void updateQuery(const QString& query);
  // The next (+1) or previous (-1) match, revealed in the timeline.
  Q_INVOKABLE void goToMatch(int step);
  Q_INVOKABLE void retry();
  Q_INVOKABLE void chooseSuggestion(const QString& question);
  // The title bar's "显示侧边栏".
  Q_INVOKABLE void showRightSidebar();
  // The title bar's replay button: asks, then plays the conversation back; during a replay, stops it.
  Q_INVOKABLE void toggleReplay();
  bool rightSidebarVisible() const;

 signals:
  void stateChanged();
  void configChanged();
  void retryMessageChanged();
  void composerChanged();
  void interactionChanged();
  void rightSidebarChanged();
  void drawnChanged();

 private:
  // The send configuration's side of the screen.
  bool isShown() const override { return shown_; }
  QString sessionIdForTracking() const override;
  void setControllerConfig(ChatSessionConfig config) override;
  QCoro::Task<bool> sendMessage(ChatInputPayload payload) override;
  QCoro::Task<bool> retryLastRun(ChatSessionConfig config) override;
  std::optional<CaseInfo> selectedCase() const;
  bool isHomeDraft() const;
  void onControllerState();
  // Has the controller read the whole input of each call shown cut that is open.
  void loadOpenedToolInputs();
  // The timeline shows the replay's entries while one runs, the session's otherwise.
  void syncReplay();
  // The constructor's parts, in their order.
  void makeTimeline();
  void acquireController();
  void makeReactions();
  void makeReplay();
  void showTimelineEntries();
  // While a replay runs, each change jumps the list to its end after the next frame (to its start before anything
  // is revealed); one that ended or was stopped leaves the whole conversation: its end comes into view, as after
  // a run.
  void followReplay();
  void rebuildComposer();
  ChatComposer::Config composerConfig() const;
  void syncComposerConfig();
  QCoro::Task<bool> send(ChatInputPayload payload);
  QCoro::Task<void> stop();
  void handlePromoted(const QString& previous, const QString& next);
  void revealActiveMatch();
  // Hidden: where the reader is, then, after the frame that shows the other screen, the drawing goes.
  void scheduleRelease();
  void setDrawn(bool drawn);
  // Puts the reader back at the anchor, and again after each of `frames` frames while rows around it settle.
  void restoreScroll(int frames);
  QCoro::Task<void> showPointsTip(bool member);
  WorkingFolderChip folderChip() const;

  Deps deps_;
  Entry entry_;
  bool active_ = false;
  bool shown_ = true;
  bool drawn_ = false;
  bool drawnAround_ = false;
  std::optional<TimelineScrollAnchor> anchor_;
  // Raised when the screen is shown or hidden: a release or a restore of an earlier turn does nothing.
  int visibilityTurn_ = 0;
  ChatControllerRegistry::Lease lease_;
  ChatConversationSearchController search_;
  std::unique_ptr<TimelineActions> timelineActions_;
  // The entries last looked through by loadOpenedToolInputs.
  ChatEntryList inputsLookedAt_;
  // What a selection reads of each entry, kept for entries that have not changed.
  TimelineSelectableTexts selectableTexts_;
  std::unique_ptr<ChatTimelineControllers> timelineControllers_;
  std::unique_ptr<ChatTimelineModel> timeline_;
  DraftSuggestions suggestions_;
  std::unique_ptr<ChatSendConfiguration> config_;
  std::unique_ptr<ChatScreenReactions> reactions_;
  std::unique_ptr<ChatComposer> composer_;
  std::unique_ptr<ChatConfigBar> configBar_;
  std::unique_ptr<ChatHistoryReplayController> replayController_;
  std::unique_ptr<ChatReplayHost> replay_;
  bool replayRunning_ = false;
  bool replayScrollPending_ = false;
  // A prefill came after the composer was made: the next rebuild makes a new one (once for several).
  bool composerStale_ = false;
  QSet<QString> loadedHistory_;
};

}  // namespace dorvane
