#pragma once

// The application's chat controllers, one per ChatControllerKey: made on the first acquire of a key and
// disposed when the last lease of it goes. Two keys are the same when their normalised session refs and
// forced-draft flags are; the configuration and the promotion callback only serve the creation, so a screen
// that rebuilds its key with another configuration reaches the same controller.
#include <functional>
#include <memory>
#include <unordered_map>

#include <QString>

#include "chat/core/chat_session_controller.h"

namespace dorvane {

struct ChatControllerKey {
  QString sessionRef = QString();  // an engine session id or a draft key
  ChatSessionConfig config = ChatSessionConfig();
  bool forcedDraft = false;
  ChatSessionController::SessionPromoted onSessionPromoted = nullptr;

  // The trimmed ref, or "__draft__" when that is empty.
  QString normalizedSessionRef() const;
  bool isDraft() const;
  bool operator==(const ChatControllerKey& other) const {
    return normalizedSessionRef() == other.normalizedSessionRef() && forcedDraft == other.forcedDraft;
  }
};

class ChatControllerRegistry {
 public:
  struct Services {
    ChatSessionController::Services controller;
    // The silent token refresher of one new controller (one per registry entry).
    std::function<ChatSessionController::SilentAuthRefresher(const ChatControllerKey& key)> silentAuthRefresher{};
  };

  // Holds one controller for its owner; moving it passes the hold on. The registry may go first.
  class Lease {
   public:
    Lease() = default;
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&& other) noexcept;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease();

    ChatSessionController* get() const { return controller_.get(); }
    ChatSessionController* operator->() const { return controller_.get(); }
    const std::shared_ptr<ChatSessionController>& controller() const { return controller_; }
    explicit operator bool() const { return controller_ != nullptr; }
    void reset();

   private:
    friend class ChatControllerRegistry;
    struct Entries;
    Lease(std::weak_ptr<Entries> entries, QString identity, std::shared_ptr<ChatSessionController> controller);

    std::weak_ptr<Entries> entries_;
    QString identity_;
    std::shared_ptr<ChatSessionController> controller_;
  };

  explicit ChatControllerRegistry(Services services);
  // Disposes every controller still held.
  ~ChatControllerRegistry();

  Lease acquire(const ChatControllerKey& key);
  // The live controller of the key, without holding it; null when there is none.
  std::shared_ptr<ChatSessionController> find(const ChatControllerKey& key) const;
  int size() const;

 private:
  static QString identityOf(const ChatControllerKey& key);

  Services services_;
  std::shared_ptr<Lease::Entries> entries_;
};

}  // namespace dorvane
