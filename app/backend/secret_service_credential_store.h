#pragma once

// Credentials in the desktop's Secret Service (libsecret): one item a key, with the attributes "service" (the
// application id) and "account" (the key), in the default collection. The calls run on a thread of their own,
// one at a time, so an unlock prompt never blocks the window.
//
// On first use it checks that a Secret Service answers; when none does (no session bus, no provider), it logs a
// warning once and keeps the credentials in memory for this run: they are never written anywhere else.
#include <memory>
#include <optional>

#include <QString>
#include <QThreadPool>

#include "backend/credential_store.h"

namespace dorvane {

class SecretServiceCredentialStore : public CredentialStore {
 public:
  explicit SecretServiceCredentialStore(QString serviceName);
  ~SecretServiceCredentialStore() override;

  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<void> write(QString key, QString value) override;
  QCoro::Task<void> remove(QString key) override;

  // Known after the first operation: whether the Secret Service answered (false: memory only).
  std::optional<bool> reachable() const { return reachable_; }

 private:
  QCoro::Task<bool> ensureProbed();

  QString serviceName_;
  QThreadPool pool_;
  std::optional<bool> reachable_;
  MemoryCredentialStore memory_;
};

}  // namespace dorvane
