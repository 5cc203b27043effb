/*
 * Stands in for the event tracker by turning calls into list entries, in call order, that a test
 * reads afterwards; nothing is sent anywhere.
 */
#pragma once

#include <vector>

#include <QString>

#include "backend/event_tracker.h"

namespace dorvane::testing {

// Records what is tracked.
class FakeEventTracker final : public EventTracker {
 public:
  struct Event {
    QString id;
    nlohmann::ordered_json properties;
  };
  struct SystemException {
    QString level;
    QString message;
    QString type;
    bool hasCause = false;
  };

  void track(QString eventId, nlohmann::ordered_json properties) override { events.push_back({eventId, properties}); }
  void trackSystemException(QString level, QString message, QString exceptionType,
                            std::exception_ptr cause) override {
    // Keeps only whether a cause came with the call, not the exception pointer.
    exceptions.push_back({level, message, exceptionType, cause != nullptr});
  }
  QCoro::Task<void> flush() override {
    ++flushes;
    co_return;
  }

  // Returns copies in tracking order, and an empty list for an id never tracked.
  std::vector<Event> eventsNamed(const QString& id) const {
    std::vector<Event> found;
    for (const Event& event : events) {
      if (event.id == id) found.push_back(event);
    }
    return found;
  }

  std::vector<Event> events;
  std::vector<SystemException> exceptions;
  int flushes = 0;
};

}  // namespace dorvane::testing
