#pragma once

// Where the backend lives and how to speak to it: the build's API root and web origin, the body key and the SMS
// signing key, with what follows from them (production or not, the label of the environment, the web pages).
// The process uses EnvConfig::current(), made from the build settings; tests make their own.
#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

namespace dorvane {

class EnvConfig {
 public:
  // `webBaseUrl` empty: the origin (scheme, host and port) of `apiBaseUrl`.
  explicit EnvConfig(QString apiBaseUrl, QString webBaseUrl = QString(), QByteArray aesKey = QByteArray(),
                     QByteArray smsSigningKey = QByteArray());

  // The build settings (DORVANE_API_BASE_URL …). A build without an API root speaks to the local stand-in at
  // http://localhost:<port>/lawyer/, the port from the environment variable DORVANE_STANDIN_PORT when it holds
  // a port number, else DORVANE_STANDIN_PORT of the build; a build with an API root never reads the variable.
  static EnvConfig fromBuildSettings(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
  // The process's configuration, made from the build settings on first use.
  static const EnvConfig& current();

  const QString& apiBaseUrl() const { return apiBaseUrl_; }
  const QString& webBaseUrl() const { return webBaseUrl_; }
  const QByteArray& aesKey() const { return aesKey_; }
  const QByteArray& smsSigningKey() const { return smsSigningKey_; }

  // True when the API root names none of "-pre", "-dev" and "localhost"; only then are bodies encrypted.
  bool isProd() const;
  // "本地", "预发", "测试" or "" (shown in the window's title bar).
  QString envLabel() const;

  QString userAgreementUrl() const;
  QString paymentAgreementUrl() const;
  QString legalConsultationUrl() const;
  QString similarCaseSearchUrl() const;
  QString legalSearchUrl() const;
  QString contractReviewUrl() const;
  QString intelligentDocumentUrl() const;

  // The API root without its trailing "/" followed by `path` (a "/" put in front when it has none).
  QString _buildWebPageUrl(const QString& path) const;
  // `url` with one trailing "/" removed.
  static QString _normalizeUrl(const QString& url);

 private:
  QString webPage(const char* path) const;

  QString apiBaseUrl_;
  QString webBaseUrl_;
  QByteArray aesKey_;
  QByteArray smsSigningKey_;
};

}  // namespace dorvane
