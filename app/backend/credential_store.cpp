/*
 * Names the two credential keys and keeps credentials in a map for the length of a run; the
 * coroutines await nothing, so each finishes without suspending on other work.
 */
#include "backend/credential_store.h"

namespace dorvane {

const QStringList& credentialKeys() {
  // Built on the first call and kept, so the returned reference stays valid.
  static const QStringList keys{QString::fromLatin1(kLoginTokenKey), QString::fromLatin1(kModelAccessTokenKey)};
  return keys;
}

bool isCredentialKey(const QString& key) { return credentialKeys().contains(key); }

QCoro::Task<std::optional<QString>> MemoryCredentialStore::read(QString key) {
  const auto it = values_.find(key);
  if (it == values_.end()) co_return std::nullopt;
  // A copy: QCoro 0.8 moves from an lvalue handed to co_return.
  co_return std::optional<QString>(it->second);
}

QCoro::Task<void> MemoryCredentialStore::write(QString key, QString value) {
  values_[key] = value;
  co_return;
}

QCoro::Task<void> MemoryCredentialStore::remove(QString key) {
  values_.erase(key);
  co_return;
}

}  // namespace dorvane
