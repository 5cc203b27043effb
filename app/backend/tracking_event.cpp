/*
 * Turns one event into its report form; a missing or empty page name or property object yields no
 * key.
 */
#include "backend/tracking_event.h"

namespace dorvane {

Json TrackingEvent::toJson() const {
  Json json = Json::object();
  json["eventId"] = utf8(eventId);
  json["eventTimestamp"] = eventTimestamp;
  if (pageName && !pageName->isEmpty()) json["pageName"] = utf8(*pageName);
  if (properties.is_object() && !properties.empty()) json["properties"] = properties;
  return json;
}

}  // namespace dorvane
