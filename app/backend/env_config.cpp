/*
 * Holds the backend's addresses and keys and derives the environment and page addresses from them.
 * The constructor settles the web origin; the other answers are worked out from the stored
 * addresses at each call. The process-wide object is made from the build settings, which choose
 * between a configured API root and a local address.
 */
#include "backend/env_config.h"

#include <QUrl>

#include "backend/backend_settings.h"

namespace dorvane {
namespace {

QString originOf(const QString& address) {
  const QUrl url(address);
  if (!url.isValid() || url.host().isEmpty()) return QString();
  return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
      .toString(QUrl::StripTrailingSlash);
}

int standinPort(const QProcessEnvironment& environment) {
  bool ok = false;
  // An unset variable reads as empty text, which toInt refuses, so the default port is used, as it
  // is for 0 or 65536.
  const int port = environment.value(QStringLiteral("DORVANE_STANDIN_PORT")).trimmed().toInt(&ok);
  return ok && port > 0 && port <= 65535 ? port : backend_settings::kStandinDefaultPort;
}

}  // namespace

// The origin is taken from the member apiBaseUrl_, since the parameter has been moved from by
// then. This relies on apiBaseUrl_ being declared before webBaseUrl_.
EnvConfig::EnvConfig(QString apiBaseUrl, QString webBaseUrl, QByteArray aesKey, QByteArray smsSigningKey)
    : apiBaseUrl_(std::move(apiBaseUrl)),
      webBaseUrl_(webBaseUrl.isEmpty() ? originOf(apiBaseUrl_) : std::move(webBaseUrl)),
      aesKey_(std::move(aesKey)),
      smsSigningKey_(std::move(smsSigningKey)) {}

EnvConfig EnvConfig::fromBuildSettings(const QProcessEnvironment& environment) {
  QString api = QString::fromUtf8(backend_settings::kApiBaseUrl);
  if (api.isEmpty()) api = QStringLiteral("http://localhost:%1/lawyer/").arg(standinPort(environment));
  return EnvConfig(api, QString::fromUtf8(backend_settings::kWebBaseUrl), QByteArray(backend_settings::kAesKey),
                   QByteArray(backend_settings::kSmsSigningKey));
}

const EnvConfig& EnvConfig::current() {
  // Made once; later changes to the environment variable have no effect on it.
  static const EnvConfig config = fromBuildSettings();
  return config;
}

bool EnvConfig::isProd() const {
  return !apiBaseUrl_.contains(QLatin1String("-pre")) && !apiBaseUrl_.contains(QLatin1String("-dev")) &&
         !apiBaseUrl_.contains(QLatin1String("localhost"));
}

QString EnvConfig::envLabel() const {
  if (apiBaseUrl_.contains(QLatin1String("localhost"))) return QStringLiteral("本地");
  if (apiBaseUrl_.contains(QLatin1String("-pre"))) return QStringLiteral("预发");
  if (apiBaseUrl_.contains(QLatin1String("-dev"))) return QStringLiteral("测试");
  return QString();
}

QString EnvConfig::_normalizeUrl(const QString& url) {
  return url.endsWith(u'/') ? url.chopped(1) : url;
}

QString EnvConfig::_buildWebPageUrl(const QString& path) const {
  // Pages built here lie below the API root, with its path: "x.html" becomes ".../lawyer/x.html".
  return _normalizeUrl(apiBaseUrl_) + (path.startsWith(u'/') ? path : u'/' + path);
}

QString EnvConfig::webPage(const char* path) const {
  // Nothing is put between the two parts, so `path` must begin with "/".
  return _normalizeUrl(webBaseUrl_) + QLatin1String(path);
}

QString EnvConfig::userAgreementUrl() const {
  return _buildWebPageUrl(QStringLiteral("/vellomir/agreement/user.html"));
}
QString EnvConfig::paymentAgreementUrl() const {
  return _buildWebPageUrl(QStringLiteral("/vellomir/agreement/payment.html"));
}
QString EnvConfig::legalConsultationUrl() const { return webPage("/ai-law"); }
QString EnvConfig::similarCaseSearchUrl() const { return webPage("/ai-case"); }
QString EnvConfig::legalSearchUrl() const { return webPage("/legal-home"); }
QString EnvConfig::contractReviewUrl() const { return webPage("/contract-review"); }
QString EnvConfig::intelligentDocumentUrl() const { return webPage("/intelligent-document"); }

}  // namespace dorvane
