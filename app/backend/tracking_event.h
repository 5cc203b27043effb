#pragma once

#include <optional>

#include <QString>

#include "backend/json_text.h"

namespace dorvane {

// One queued usage event.
struct TrackingEvent {
  QString eventId;                  // trimmed, never empty
  std::optional<QString> pageName;  // the page it belongs to
  qint64 eventTimestamp = 0;        // milliseconds since the epoch when it was tracked
  Json properties;                  // an object (a copy of the caller's), or null

  // "eventId", "eventTimestamp", then "pageName" and "properties" when non-empty.
  Json toJson() const;
};

}  // namespace dorvane
