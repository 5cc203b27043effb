#pragma once

// Hands each typed stream event to the listeners of its session: one lookup by the event's session id instead
// of every listener filtering every event. A listener of a blank id hears every session. Listening ends when
// its subscription goes (or is reset), also while an event is being handed out.
#include <functional>
#include <memory>

#include <QString>

#include "engine_client/stream_events.h"

namespace dorvane {

class SessionStreamRouter;

class SessionStreamSubscription {
 public:
  SessionStreamSubscription() = default;
  SessionStreamSubscription(SessionStreamSubscription&& other) noexcept = default;
  SessionStreamSubscription& operator=(SessionStreamSubscription&& other) noexcept;
  SessionStreamSubscription(const SessionStreamSubscription&) = delete;
  SessionStreamSubscription& operator=(const SessionStreamSubscription&) = delete;
  ~SessionStreamSubscription();

  void reset();
  explicit operator bool() const { return listener_ != nullptr; }

 private:
  friend class SessionStreamRouter;
  struct Listener;
  struct Table;
  SessionStreamSubscription(std::weak_ptr<Table> table, QString sessionId, std::shared_ptr<Listener> listener);

  std::weak_ptr<Table> table_;
  QString sessionId_;
  std::shared_ptr<Listener> listener_;
};

class SessionStreamRouter {
 public:
  using Handler = std::function<void(const BorvikStreamEventPtr&)>;

  SessionStreamRouter();
  ~SessionStreamRouter();

  [[nodiscard]] SessionStreamSubscription subscribe(const QString& sessionId, Handler handler);
  void route(const BorvikStreamEventPtr& event) const;
  // Listeners of all sessions together.
  int listenerCount() const;

 private:
  std::shared_ptr<SessionStreamSubscription::Table> table_;
};

}  // namespace dorvane
