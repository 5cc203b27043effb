#pragma once

// Credentials in the desktop's Secret Service (libsecret): one item a key, with the attributes "service" (the
// application id) and "account" (the key), in the default collection. The calls run on a thread of their own,
// one at a time, so an unlock prompt never blocks the window.
//
// On first use it checks that a Secret Service answers; when none does (no session bus, no provider), it logs a
// warning once and keeps the credentials in memory for this run: they are never written anywhere else. A Secret
// Service that answers but refuses (no default collection, a dismissed unlock or new-keyring prompt, a locked
// keyring) is treated the same from the refused call on: that call and every later one use the memory, so a login
// still succeeds, only it is not remembered.
#include <memory>
#include <optional>

#include <QString>
#include <QThreadPool>

#include "backend/credential_store.h"

typedef struct _GCancellable GCancellable;

namespace dorvane {

class SecretServiceCredentialStore : public CredentialStore {
 public:
  explicit SecretServiceCredentialStore(QString serviceName);
  ~SecretServiceCredentialStore() override;

  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<void> write(QString key, QString value) override;
  QCoro::Task<void> remove(QString key) override;
  bool remembers() const override { return reachable_ != false && !refused_; }

  // Known after the first operation: whether the Secret Service answered (false: memory only).
  std::optional<bool> reachable() const { return reachable_; }
  // Whether the Secret Service refused a call, so that credentials are in memory only from then on.
  bool refused() const { return refused_; }

 private:
  QCoro::Task<bool> ensureProbed();
  // True while the calls go to the Secret Service; false once it is missing or has refused.
  QCoro::Task<bool> useSecretService();
  // Memory only from now on; logged once.
  void fallBackAfterRefusal(const char* operation, const QString& key, const QString& error);

  QString serviceName_;
  GCancellable* cancellable_;  // cancels every call still running when the store goes
  QThreadPool pool_;
  std::optional<bool> reachable_;
  bool refused_ = false;
  MemoryCredentialStore memory_;
};

}  // namespace dorvane
