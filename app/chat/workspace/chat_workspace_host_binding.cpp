/*
 * Fills the host's ports from whichever sources are set, connects the holders' change signals and
 * starts the host last. Session key, recycling and navigation signals call a host listener at once
 * and then ask for a rebuild, while the other signals only ask for one. The rebuild runs from a
 * zero-delay timer and pulls its values through readInputs, so it works from the holders' state at
 * that moment and not from signal arguments.
 */
#include "chat/workspace/chat_workspace_host_binding.h"

#include <QTimer>

#include "cards/right_sidebar_state.h"
#include "cases/case_holders.h"
#include "chat/composer/chat_input_drafts.h"
#include "chat/core/chat_history_lists.h"
#include "chat/core/chat_holders.h"
#include "backend/event_tracker.h"
#include "common/uncaught_errors.h"
#include "conversation/chat_texts.h"
#include "navigation/navigation_state.h"

namespace dorvane {

ChatWorkspaceHostBinding::ChatWorkspaceHostBinding(Sources sources, FrameScheduler& frames, QObject* parent)
    : QObject(parent), sources_(std::move(sources)) {
  ChatWorkspaceHost::Ports ports;
  ports.readInputs = [this] { return readInputs(); };
  ports.writeSessionKey = [this](const QString& key) {
    if (sources_.chat) sources_.chat->setSessionKey(key);
  };
  // The lambdas keep the raw pointer, so the source must outlive the host's calls. Without the
  // source the port stays an empty function.
  if (ChatInputDraftsNotifier* drafts = sources_.drafts) {
    ports.dropHomeDraftInput = [drafts] { drafts->remove(QString::fromLatin1(kDraftSessionKey)); };
    ports.loadInputDrafts = [drafts] { startDetached(drafts->loadForCurrentUser()); };
  }
  ports.markSessionListStale = [this] {
    if (sources_.lists) sources_.lists->invalidate();
  };
  if (RightSidebarState* sidebar = sources_.rightSidebar) {
    ports.resetRightSidebar = [sidebar] { sidebar->resetForSessionSwitch(); };
  }
  if (EventTracker* tracker = sources_.tracker) {
    ports.trackPage = [tracker](const QString& page) { tracker->trackPage(page); };
  }
  host_ = std::make_unique<ChatWorkspaceHost>(ports, frames);

  if (ChatHolders* chat = sources_.chat) {
    // The listener needs each previous and next pair, which a rebuild can't recover. Going from
    // the draft to A and then B in one turn gives two calls, and the second resets the sidebar;
    // the rebuild sees just B.
    connect(chat, &ChatHolders::sessionKeyChanged, this, [this](const QString& previous, const QString& current) {
      host_->onSessionKeyChanged(previous, current);
      scheduleRebuild();
    });
    connect(chat, &ChatHolders::taskSessionsRecycled, this, [this] {
      // Marks the recycling before the rebuild that acts on it.
      host_->onTaskSessionsRecycled();
      scheduleRebuild();
    });
    connect(chat, &ChatHolders::ephemeralTaskSessionsChanged, this, &ChatWorkspaceHostBinding::scheduleRebuild);
    connect(chat, &ChatHolders::streamingSessionsChanged, this, &ChatWorkspaceHostBinding::scheduleRebuild);
  }
  if (NavigationState* navigation = sources_.navigation) {
    connect(navigation, &NavigationState::currentNavigationChanged, this,
            [this](NavigationItem, NavigationItem current) {
              host_->onNavigationChanged(current);
              scheduleRebuild();
            });
  }
  if (sources_.cases) {
    connect(sources_.cases, &CaseHolders::selectedCaseIdChanged, this, &ChatWorkspaceHostBinding::scheduleRebuild);
  }
  if (sources_.lists) {
    connect(sources_.lists, &ChatHistoryLists::rawAgentSessionsChanged, this,
            &ChatWorkspaceHostBinding::scheduleRebuild);
  }
  // Runs after the connections, so a holder change made during the start is heard too. Values set
  // before construction raise no signal here; start() picks them up through readInputs.
  host_->start();
}

ChatWorkspaceHost::HostInputs ChatWorkspaceHostBinding::readInputs() const {
  ChatWorkspaceHost::HostInputs inputs;
  if (sources_.navigation) inputs.navigation = sources_.navigation->currentNavigation();
  if (sources_.cases) inputs.selectedCaseId = sources_.cases->selectedCaseId();
  if (const ChatHolders* chat = sources_.chat) {
    inputs.sessionKey = chat->sessionKey();
    inputs.taskSessions = chat->ephemeralTaskSessions();
    inputs.streamingSessions = chat->streamingSessions();
  }
  if (sources_.lists) {
    const ChatHistoryList& raw = sources_.lists->rawAgentSessions();
    // A list that is loading or failed releases nothing.
    if (raw.hasValue() && !raw.isLoading() && !raw.hasError()) {
      QList<QString> ids;
      for (const ChatHistorySession& session : raw.value()) ids.append(session.sessionId);
      // A loaded list without sessions gives an optional that holds an empty list, which differs
      // from none: it says the engine has no sessions.
      inputs.engineSessionIds = ids;
    }
  }
  return inputs;
}

void ChatWorkspaceHostBinding::scheduleRebuild() {
  if (rebuildPending_) return;
  rebuildPending_ = true;
  // Writers change several holders in one turn; the host reads their final values once.
  QTimer::singleShot(0, this, [this] {
    // Cleared before the rebuild, so a holder write made by the rebuild itself can schedule
    // another one.
    rebuildPending_ = false;
    host_->rebuild();
  });
}

}  // namespace dorvane
