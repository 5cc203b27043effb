/*
 * Builds the address of the guide's video from a host, and picks that host from the build's
 * setting or the backend's API root.
 */
#include "account/onboarding/newbie_guide_video.h"

#include "account/onboarding/onboarding_settings.h"
#include "backend/env_config.h"

namespace dorvane {

QUrl newbieGuideVideoUrl(const QString& host) {
  return QUrl(EnvConfig::_normalizeUrl(host.trimmed()) + QLatin1String(kNewbieGuideVideoPath));
}

QString newbieGuideVideoHost(const EnvConfig& env) {
  const QString configured = QString::fromUtf8(onboarding_settings::kGuideVideoHost);
  if (!configured.isEmpty()) return configured;
  // Scheme, host and port remain: an API root on port 8123 with the path "/lawyer/" keeps only the
  // port.
  return QUrl(env.apiBaseUrl())
      .adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
      .toString(QUrl::StripTrailingSlash);
}

}  // namespace dorvane
