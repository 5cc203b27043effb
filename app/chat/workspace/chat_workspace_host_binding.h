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

class ChatHistoryLists;
class ChatHolders;
class FrameScheduler;
class NavigationState;

class ChatWorkspaceHostBinding : public QObject {
  Q_OBJECT

 public:
  struct Sources {
    ChatHolders* chat = nullptr;
    NavigationState* navigation = nullptr;
    ChatHistoryLists* lists = nullptr;
    std::function<std::optional<QString>()> selectedCaseId;
    std::function<void()> dropHomeDraftInput;
    std::function<void()> loadInputDrafts;
    std::function<void()> resetRightSidebar;
    std::function<void(const QString& page)> trackPage;
  };

  ChatWorkspaceHostBinding(Sources sources, FrameScheduler& frames, QObject* parent = nullptr);

  ChatWorkspaceHost& host() { return *host_; }
  // The selected case changed (its holder lives with the cases).
  void selectedCaseChanged() { scheduleRebuild(); }

 private:
  ChatWorkspaceHost::HostInputs readInputs() const;
  void scheduleRebuild();

  Sources sources_;
  std::unique_ptr<ChatWorkspaceHost> host_;
  bool rebuildPending_ = false;
};

}  // namespace dorvane
