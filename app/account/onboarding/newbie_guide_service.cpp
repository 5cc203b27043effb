/*
 * Compares the trimmed running version with the one stored in the preferences to tell whether the
 * onboarding guide is due, and stores it once the guide was seen. Without a version or preferences
 * both calls do nothing.
 */
#include "account/onboarding/newbie_guide_service.h"

#include "backend/preferences.h"
#include "common/uncaught_errors.h"

namespace dorvane {

NewbieGuideService::NewbieGuideService(Preferences* preferences, QString currentVersion)
    : preferences_(preferences), currentVersion_(std::move(currentVersion)) {}

NewbieGuideService::~NewbieGuideService() = default;

std::optional<QString> NewbieGuideService::currentAppVersion() const {
  const QString version = currentVersion_.trimmed();
  if (version.isEmpty()) return std::nullopt;
  return version;
}

bool NewbieGuideService::shouldShow() {
  const std::optional<QString> version = currentAppVersion();
  if (!version || !preferences_) return false;
  // Any difference counts, not only a newer version: going back from 1.3.0 to 1.2.0 makes the
  // guide due again.
  return preferences_->getString(QString::fromLatin1(kSeenVersionKey)) != *version;
}

void NewbieGuideService::markSeen() {
  const std::optional<QString> version = currentAppVersion();
  if (!version || !preferences_) return;
  startDetached(preferences_->setString(QString::fromLatin1(kSeenVersionKey), *version));
}

}  // namespace dorvane
