/*
 * Keeps the handlers in a table that the router owns and the subscriptions only watch weakly.
 * subscribe() shares one listener between table and handle, and route() calls a copy of the
 * matching lists. reset() therefore clears the listener's active flag as well as its table entry:
 * the flag is what reaches a copy already being walked.
 */
#include "engine_client/session_stream_router.h"

#include <vector>

#include <QHash>

namespace dorvane {

struct SessionStreamSubscription::Listener {
  SessionStreamRouter::Handler handler;
  bool active = true;
};

struct SessionStreamSubscription::Table {
  // Keyed by the trimmed session id; the blank key listens to every session.
  QHash<QString, std::vector<std::shared_ptr<Listener>>> bySession;
};

SessionStreamSubscription::SessionStreamSubscription(std::weak_ptr<Table> table, QString sessionId,
                                                     std::shared_ptr<Listener> listener)
    : table_(std::move(table)), sessionId_(std::move(sessionId)), listener_(std::move(listener)) {}

// Not defaulted: plain member moves would drop this handle's old listener but leave it in the
// table, still being called.
SessionStreamSubscription& SessionStreamSubscription::operator=(SessionStreamSubscription&& other) noexcept {
  if (this == &other) return *this;
  reset();
  table_ = std::move(other.table_);
  sessionId_ = std::move(other.sessionId_);
  listener_ = std::move(other.listener_);
  return *this;
}

SessionStreamSubscription::~SessionStreamSubscription() { reset(); }

void SessionStreamSubscription::reset() {
  if (!listener_) return;
  listener_->active = false;
  // The lock fails once the router is gone; then only the handle's own members are left to clear.
  if (const std::shared_ptr<Table> table = table_.lock()) {
    const auto found = table->bySession.find(sessionId_);
    if (found != table->bySession.end()) {
      std::erase(found.value(), listener_);
      // An emptied list is removed, so the table does not keep a key for each session once
      // listened to.
      if (found.value().empty()) table->bySession.erase(found);
    }
  }
  table_.reset();
  listener_.reset();
}

SessionStreamRouter::SessionStreamRouter() : table_(std::make_shared<SessionStreamSubscription::Table>()) {}

SessionStreamRouter::~SessionStreamRouter() = default;

SessionStreamSubscription SessionStreamRouter::subscribe(const QString& sessionId, Handler handler) {
  const QString key = sessionId.trimmed();
  auto listener = std::make_shared<SessionStreamSubscription::Listener>();
  listener->handler = std::move(handler);
  table_->bySession[key].push_back(listener);
  return SessionStreamSubscription(table_, key, std::move(listener));
}

void SessionStreamRouter::route(const BorvikStreamEventPtr& event) const {
  // Copied: a listener may subscribe or end listening while it is called.
  std::vector<std::shared_ptr<SessionStreamSubscription::Listener>> listeners;
  const std::optional<QString>& sessionId = event->context.sessionId;
  // An empty id is skipped because it would find the list of the all-sessions listeners, which is
  // added below, and they would hear the event twice.
  if (sessionId && !sessionId->isEmpty()) listeners = table_->bySession.value(*sessionId);
  if (const auto all = table_->bySession.constFind(QString()); all != table_->bySession.constEnd()) {
    listeners.insert(listeners.end(), all->begin(), all->end());
  }
  // A listener subscribed by one of these handlers is not in the copy and first hears the next
  // event.
  for (const auto& listener : listeners) {
    if (listener->active) listener->handler(event);
  }
}

int SessionStreamRouter::listenerCount() const {
  int count = 0;
  for (const auto& listeners : table_->bySession) count += static_cast<int>(listeners.size());
  return count;
}

}  // namespace dorvane
