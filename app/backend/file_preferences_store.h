#pragma once

// The platform preferences store on Linux: a JSON object in one file (mode 0600, replaced atomically on every
// change), and the two credential keys in a CredentialStore instead of the file. A credential found in the file
// (written there by an older or foreign program) is moved to the credential store when the values are read.
#include <QString>
#include <QVariantMap>

#include "backend/credential_store.h"
#include "backend/preferences_store.h"

namespace dorvane {

class FilePreferencesStore : public PreferencesStore {
 public:
  FilePreferencesStore(QString filePath, CredentialStore& credentials);

  // <XDG config folder>/<application id>/preferences.json
  static QString defaultFilePath();

  const QString& filePath() const { return filePath_; }
  CredentialStore& credentials() { return credentials_; }

  QCoro::Task<void> setValue(QString key, QVariant value) override;
  QCoro::Task<void> remove(QString key) override;
  QCoro::Task<void> clear() override;
  QCoro::Task<QVariantMap> getAll() override;

 private:
  // The file's values; an empty map when the file does not exist. FormatError for content that does not parse
  // as a JSON object, std::runtime_error when the file cannot be read.
  QVariantMap readFile() const;
  void writeFile(const QVariantMap& values) const;

  QString filePath_;
  CredentialStore& credentials_;
};

}  // namespace dorvane
