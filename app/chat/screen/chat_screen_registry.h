#pragma once

// The kept chat screens, one per entry of the workspace host, by the entry's view key: made when the host's
// view first asks for an entry, told when the entry becomes the shown one or moves under a new session id
// (promotion), and released when the host drops the entry.
#include <map>
#include <memory>

#include <QObject>

#include "chat/screen/chat_screen.h"

namespace dorvane {

class ChatWorkspaceHost;

class ChatScreenRegistry : public QObject {
  Q_OBJECT

 public:
  ChatScreenRegistry(ChatWorkspaceHost& host, ChatScreen::Deps deps, QObject* parent = nullptr);
  ~ChatScreenRegistry() override;

  // The entry's screen (owned here, never by QML); the same object for the entry's whole life.
  Q_INVOKABLE QObject* screenFor(int viewKey, const QString& sessionRef, const QString& controllerRef, bool isDraft);
  // The entry with this view key is the shown one now.
  Q_INVOKABLE void activated(int viewKey);
  int size() const { return static_cast<int>(screens_.size()); }
  // Every kept screen, in view-key order.
  template <typename Call>
  void forEachScreen(Call call) {
    for (auto& [key, screen] : screens_) call(*screen);
  }

 private:
  void releaseDropped();

  ChatWorkspaceHost& host_;
  ChatScreen::Deps deps_;
  std::map<int, std::unique_ptr<ChatScreen>> screens_;
};

}  // namespace dorvane
