/*
 * Keeps one controller per key and counts the leases on it. Acquiring finds or creates the entry,
 * adds one to its count and hands out a lease; resetting or destroying the lease takes one off,
 * and the last one removes the entry and disposes the controller. Leases reach the table through a
 * weak pointer, so they may outlive the registry. Disposing is separate from freeing: whoever
 * still has a shared pointer keeps a disposed controller in memory.
 */
#include "chat/core/chat_controller_registry.h"

#include "conversation/chat_texts.h"

namespace dorvane {

// The table is shared by the registry, which owns it, and the leases, which only observe it.
struct ChatControllerRegistry::Lease::Entries {
  struct Entry {
    std::shared_ptr<ChatSessionController> controller;
    int leases = 0;
  };
  std::unordered_map<QString, Entry> byIdentity;

  void release(const QString& identity) {
    const auto found = byIdentity.find(identity);
    if (found == byIdentity.end() || --found->second.leases > 0) return;
    // The controller is taken out and its entry erased before it is disposed. Code that runs
    // during the disposal then no longer finds it under this key, and the local pointer keeps it
    // alive until the call returns.
    const std::shared_ptr<ChatSessionController> controller = std::move(found->second.controller);
    byIdentity.erase(found);
    controller->dispose();
  }
};

QString ChatControllerKey::normalizedSessionRef() const {
  const QString trimmed = sessionRef.trimmed();
  return trimmed.isEmpty() ? QString::fromLatin1(kDraftSessionKey) : trimmed;
}

bool ChatControllerKey::isDraft() const { return forcedDraft || isDraftChatSessionKey(normalizedSessionRef()); }

// ---- leases --------------------------------------------------------------------------------------------------

ChatControllerRegistry::Lease::Lease(std::weak_ptr<Entries> entries, QString identity,
                                     std::shared_ptr<ChatSessionController> controller)
    : entries_(std::move(entries)), identity_(std::move(identity)), controller_(std::move(controller)) {}

// Moving empties the other lease's controller pointer, so its destructor gives nothing back and
// the count stays right.
ChatControllerRegistry::Lease::Lease(Lease&& other) noexcept
    : entries_(std::move(other.entries_)),
      identity_(std::move(other.identity_)),
      controller_(std::move(other.controller_)) {}

ChatControllerRegistry::Lease& ChatControllerRegistry::Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    // Gives back the hold this lease already has; overwriting it would leave its count too high
    // and the old controller would not be disposed.
    reset();
    entries_ = std::move(other.entries_);
    identity_ = std::move(other.identity_);
    controller_ = std::move(other.controller_);
  }
  return *this;
}

ChatControllerRegistry::Lease::~Lease() { reset(); }

// The controller pointer doubles as the mark of a live hold, so a second reset, or one on a
// moved-from lease, does nothing. When the registry is gone the lock fails and only the pointer is
// dropped.
void ChatControllerRegistry::Lease::reset() {
  if (!controller_) return;
  controller_.reset();
  if (const std::shared_ptr<Entries> entries = entries_.lock()) entries->release(identity_);
  entries_.reset();
}

// ---- the registry --------------------------------------------------------------------------------------------

ChatControllerRegistry::ChatControllerRegistry(Services services)
    : services_(std::move(services)), entries_(std::make_shared<Lease::Entries>()) {}

ChatControllerRegistry::~ChatControllerRegistry() {
  // Leases may still hold these controllers, so they are disposed here but freed only when the
  // last pointer goes.
  for (auto& [identity, entry] : entries_->byIdentity) entry.controller->dispose();
}

QString ChatControllerRegistry::identityOf(const ChatControllerKey& key) {
  // The prefix keeps a forced draft apart from the plain session of the same ref: " s-1 " becomes
  // "0:s-1", or "1:s-1" when forced. It must tell keys apart exactly as the key's operator== does.
  return (key.forcedDraft ? QStringLiteral("1:") : QStringLiteral("0:")) + key.normalizedSessionRef();
}

ChatControllerRegistry::Lease ChatControllerRegistry::acquire(const ChatControllerKey& key) {
  const QString identity = identityOf(key);
  auto& entry = entries_->byIdentity[identity];
  // Only a new entry reads the key's configuration and callback; a later acquire with other values
  // gets the existing controller unchanged.
  if (!entry.controller) {
    ChatSessionController::Options options;
    options.sessionRef = key.normalizedSessionRef();
    options.isDraft = key.isDraft();
    options.config = key.config;
    options.onSessionPromoted = key.onSessionPromoted;
    if (services_.silentAuthRefresher) options.silentAuthRefresher = services_.silentAuthRefresher(key);
    entry.controller = ChatSessionController::create(services_.controller, std::move(options));
  }
  ++entry.leases;
  return Lease(entries_, identity, entry.controller);
}

std::shared_ptr<ChatSessionController> ChatControllerRegistry::find(const ChatControllerKey& key) const {
  const auto found = entries_->byIdentity.find(identityOf(key));
  return found == entries_->byIdentity.end() ? nullptr : found->second.controller;
}

int ChatControllerRegistry::size() const { return static_cast<int>(entries_->byIdentity.size()); }

}  // namespace dorvane
