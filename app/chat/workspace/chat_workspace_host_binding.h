#pragma once

// Ties the chat destination's host model to the application's holders: it reads the session key, navigation,
// selected case, task and running sessions and the engine's session list, reacts to each write with the host's
// listeners, and rebuilds the host once after a group of writes (at the end of the current turn).
#include <functional>
#include <memory>
#include <optional>

#include <QObject>

#include "chat/workspace/chat_workspace_host.h"

namespace dorvane {

class CaseHolders;
class ChatHistoryLists;
class ChatInputDraftsNotifier;
class ChatHolders;
class EventTracker;
class FrameScheduler;
class NavigationState;
class RightSidebarState;

class ChatWorkspaceHostBinding : public QObject {
  Q_OBJECT

 public:
  struct Sources {
    ChatHolders* chat = nullptr;
    NavigationState* navigation = nullptr;
    ChatHistoryLists* lists = nullptr;
    CaseHolders* cases = nullptr;
    // The input drafts: the home draft's is dropped when it gives way, and they load when the host starts.
    ChatInputDraftsNotifier* drafts = nullptr;
    RightSidebarState* rightSidebar = nullptr;
    // Records the chat pages the user opens.
    EventTracker* tracker = nullptr;
  };

  ChatWorkspaceHostBinding(Sources sources, FrameScheduler& frames, QObject* parent = nullptr);

  ChatWorkspaceHost& host() { return *host_; }

 private:
  ChatWorkspaceHost::HostInputs readInputs() const;
  void scheduleRebuild();

  Sources sources_;
  std::unique_ptr<ChatWorkspaceHost> host_;
  bool rebuildPending_ = false;
};

}  // namespace dorvane
