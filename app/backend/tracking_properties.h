#pragma once

// The device, system and global properties that every tracking batch carries.
#include <optional>

#include <QString>

#include "backend/device_info.h"
#include "backend/json_text.h"

namespace dorvane {

// "os", "os_version", "app_version", "device_type", then "device_brand" and "device_model" when the DMI vendor
// and product name could be read. Built on first use and kept; every call returns a copy.
class TrackingSystemProperty {
 public:
  TrackingSystemProperty(const DeviceInfoReader& device, QString appVersion);

  Json build();

 private:
  const DeviceInfoReader& device_;
  QString appVersion_;
  std::optional<Json> built_;
};

// {"utm_channel": "CLIENT_OFFICIAL"}, a fresh copy each time.
Json trackingGlobalProperties();

}  // namespace dorvane
