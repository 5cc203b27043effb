#pragma once

// Where the two credentials live: the login token ("token") and the model-access token ("sorvell_auth_token").
// The preferences store hands these two keys here instead of writing them to its file.
#include <map>
#include <optional>

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace dorvane {

inline constexpr char kLoginTokenKey[] = "token";
inline constexpr char kModelAccessTokenKey[] = "sorvell_auth_token";

// Both credential keys, in this order.
const QStringList& credentialKeys();
bool isCredentialKey(const QString& key);

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // None when nothing is stored under the key. Failures of the store throw.
  virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
  virtual QCoro::Task<void> write(QString key, QString value) = 0;
  // Removing what is not there succeeds.
  virtual QCoro::Task<void> remove(QString key) = 0;
  // Whether what is written now is still there after a restart; false while credentials are kept in memory only.
  virtual bool remembers() const { return true; }
};

// Credentials held for this run only.
class MemoryCredentialStore : public CredentialStore {
 public:
  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<void> write(QString key, QString value) override;
  QCoro::Task<void> remove(QString key) override;
  bool remembers() const override { return false; }

 private:
  std::map<QString, QString> values_;
};

}  // namespace dorvane
