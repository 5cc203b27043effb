#pragma once

// Whether the onboarding guide is due, and recording that it was seen. The guide shows once for every version of
// the application: it is due while the version stored under "newbie_guide_seen_version" differs from the running
// one. Without a known version it is never due and nothing is stored.
#include <optional>

#include <QString>

namespace dorvane {

class Preferences;

class NewbieGuideService {
 public:
  static constexpr char kSeenVersionKey[] = "newbie_guide_seen_version";

  // `preferences` null or `currentVersion` blank: no version is known.
  explicit NewbieGuideService(Preferences* preferences = nullptr, QString currentVersion = QString());
  virtual ~NewbieGuideService();

  // Read at once from the open preferences.
  virtual bool shouldShow();
  // Stores the running version; the store's write completes in the background (a failure is reported as
  // uncaught).
  virtual void markSeen();

  // The running version trimmed, or none when it is blank.
  std::optional<QString> currentAppVersion() const;

 private:
  Preferences* preferences_;
  QString currentVersion_;
};

}  // namespace dorvane
