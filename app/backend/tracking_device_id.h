#pragma once

// The id the backend knows this installation by (tracking batches, the X-Client-Device-Id header, the knowledge
// service): 64 lowercase hexadecimal digits. The cached id, else the stored preference "tracking_device_id",
// else SHA-256 of "linux|" + the machine id, else SHA-256 of "fallback|" + a random UUID; a new id is stored.
#include <optional>

#include <QString>

#include <qcoro/qcorotask.h>

#include "backend/device_info.h"
#include "backend/preferences.h"
#include "common/completion.h"

namespace dorvane {

inline constexpr char kTrackingDeviceIdKey[] = "tracking_device_id";

class TrackingDeviceId {
 public:
  TrackingDeviceId(Preferences& preferences, const DeviceInfoReader& device);

  // Never empty. Concurrent first calls share one look-up.
  QCoro::Task<QString> resolve();

 private:
  QCoro::Task<void> lookUp(Completion<QString> done);

  Preferences& preferences_;
  const DeviceInfoReader& device_;
  QString cached_;
  std::optional<Completion<QString>> pending_;
};

}  // namespace dorvane
