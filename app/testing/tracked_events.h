#pragma once

// Reading what a test's code tracked, straight from the tracking service's queue.
#include <QString>
#include <QStringList>

#include "backend/tracking_service.h"

namespace dorvane::testing {

// "level|type|message" of every queued "vellomir_system_exception", oldest first (message empty when absent).
inline QStringList trackedExceptions(const TrackingService& tracking) {
  QStringList found;
  for (const TrackingEvent& event : tracking.queuedEvents()) {
    if (event.eventId != QLatin1String("vellomir_system_exception")) continue;
    const Json& p = event.properties;
    found << QStringLiteral("%1|%2|%3")
                 .arg(textOf(member(p, "vellomir_error_level")), textOf(member(p, "vellomir_exception_type")),
                      textOf(member(p, "vellomir_error_msg")));
  }
  return found;
}

// The ids of every queued event, oldest first.
inline QStringList trackedEventIds(const TrackingService& tracking) {
  QStringList ids;
  for (const TrackingEvent& event : tracking.queuedEvents()) ids << event.eventId;
  return ids;
}

}  // namespace dorvane::testing
