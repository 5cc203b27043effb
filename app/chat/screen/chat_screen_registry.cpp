/*
 * Looks screens up by view key: a missing one is built from the shared deps and the entry's refs,
 * while a present one only takes the new session ref. The map's unique_ptrs own the screens, so
 * erasing a key frees its screen.
 */
#include "chat/screen/chat_screen_registry.h"

#include <QQmlEngine>
#include <QSet>

#include "chat/workspace/chat_workspace_host.h"

namespace dorvane {

ChatScreenRegistry::ChatScreenRegistry(ChatWorkspaceHost& host, ChatScreen::Deps deps, QObject* parent)
    : QObject(parent), host_(host), deps_(std::move(deps)) {
  connect(&host_, &QAbstractItemModel::rowsRemoved, this, &ChatScreenRegistry::releaseDropped);
}

ChatScreenRegistry::~ChatScreenRegistry() = default;

QObject* ChatScreenRegistry::screenFor(int viewKey, const QString& sessionRef, const QString& controllerRef,
                                       bool isDraft) {
  auto& screen = screens_[viewKey];
  if (!screen) {
    ChatWorkspaceHost* host = &host_;
    ChatScreen::Entry entry{sessionRef, controllerRef, isDraft, [host](QString previous, QString next) {
                              host->handleSessionPromoted(previous, next);
                            }};
    screen = std::make_unique<ChatScreen>(deps_, entry);
    // A parentless QObject returned to QML can otherwise fall to the JavaScript engine, whose
    // collector would delete a screen the map still owns.
    QQmlEngine::setObjectOwnership(screen.get(), QQmlEngine::CppOwnership);
  } else {
    screen->setSessionRef(sessionRef);
  }
  return screen.get();
}

void ChatScreenRegistry::activated(int viewKey) {
  for (auto& [key, screen] : screens_) screen->setActive(key == viewKey);
}

void ChatScreenRegistry::releaseDropped() {
  // rowsRemoved comes after the rows are gone, so entries() lists just the survivors. erase()
  // returns the next iterator, which keeps the loop valid.
  QSet<int> kept;
  for (const ChatScreenEntry& entry : host_.entries()) kept.insert(entry.viewKey);
  for (auto it = screens_.begin(); it != screens_.end();) {
    it = kept.contains(it->first) ? std::next(it) : screens_.erase(it);
  }
}

}  // namespace dorvane
