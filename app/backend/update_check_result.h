#pragma once

#include <variant>

#include <QString>

#include "backend/latest_version_info.h"

namespace dorvane {

// A newer release exists.
struct UpdateAvailable {
  LatestVersionInfo info;
  QString currentVersion;  // the running version the check was made for

  bool operator==(const UpdateAvailable&) const = default;
};

struct UpToDate {
  bool operator==(const UpToDate&) const = default;
};

struct UpdateCheckFailed {
  QString message;  // shown to the user

  bool operator==(const UpdateCheckFailed&) const = default;
};

// The outcome of one latest-version check: exactly one of the three.
using UpdateCheckResult = std::variant<UpdateAvailable, UpToDate, UpdateCheckFailed>;

}  // namespace dorvane
