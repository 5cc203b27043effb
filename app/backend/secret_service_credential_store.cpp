#include "backend/secret_service_credential_store.h"

#include <stdexcept>

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

// glib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include "backend/app_logger.h"

namespace dorvane {
namespace {

const SecretSchema* credentialSchema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "dorvane.Credential";
    s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

}  // namespace

// Named, not anonymous: the store's coroutines hold an outcome in their frames.
namespace secret_service_credential_store_detail {

// What a call on the Secret Service thread hands back; errors travel as text, never as the secret.
struct Outcome {
  bool ok = true;
  std::optional<QString> value;
  QString error;
};

}  // namespace secret_service_credential_store_detail

namespace {

using secret_service_credential_store_detail::Outcome;

QString takeError(GError* error) {
  const QString text = error ? QString::fromUtf8(error->message) : QStringLiteral("unknown error");
  if (error) g_error_free(error);
  return text;
}

Outcome probe(GCancellable* cancellable) {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, &error);
  if (!service) return {false, std::nullopt, takeError(error)};
  g_object_unref(service);
  return {};
}

Outcome lookup(GCancellable* cancellable, const QByteArray& service, const QByteArray& account) {
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(credentialSchema(), cancellable, &error, "service", service.constData(),
                                              "account", account.constData(), nullptr);
  if (error) return {false, std::nullopt, takeError(error)};
  Outcome outcome;
  if (secret) {
    outcome.value = QString::fromUtf8(secret);
    secret_password_free(secret);
  }
  return outcome;
}

Outcome store(GCancellable* cancellable, const QByteArray& service, const QByteArray& account, const QByteArray& value) {
  GError* error = nullptr;
  const QByteArray label = service + ": " + account;
  const gboolean stored =
      secret_password_store_sync(credentialSchema(), SECRET_COLLECTION_DEFAULT, label.constData(), value.constData(),
                                 cancellable, &error, "service", service.constData(), "account", account.constData(),
                                 nullptr);
  if (!stored) return {false, std::nullopt, takeError(error)};
  return {};
}

Outcome clear(GCancellable* cancellable, const QByteArray& service, const QByteArray& account) {
  GError* error = nullptr;
  secret_password_clear_sync(credentialSchema(), cancellable, &error, "service", service.constData(), "account",
                             account.constData(), nullptr);
  if (error) return {false, std::nullopt, takeError(error)};
  return {};
}

void throwIfFailed(const Outcome& outcome, const char* operation, const QString& key) {
  if (outcome.ok) return;
  throw std::runtime_error(QStringLiteral("Secret Service %1 %2 failed: %3")
                               .arg(QLatin1String(operation), key, outcome.error)
                               .toStdString());
}

}  // namespace

SecretServiceCredentialStore::SecretServiceCredentialStore(QString serviceName)
    : serviceName_(std::move(serviceName)), cancellable_(g_cancellable_new()) {
  pool_.setMaxThreadCount(1);
  // Keep the thread: the Secret Service connection lives in it.
  pool_.setExpiryTimeout(-1);
}

// A call may be waiting for the user at an unlock prompt: cancel it rather than hold the exit until they answer.
SecretServiceCredentialStore::~SecretServiceCredentialStore() {
  g_cancellable_cancel(cancellable_);
  pool_.waitForDone();
  g_object_unref(cancellable_);
}

QCoro::Task<bool> SecretServiceCredentialStore::ensureProbed() {
  if (!reachable_) {
    const Outcome outcome = co_await QtConcurrent::run(&pool_, probe, cancellable_);
    if (!reachable_) {
      reachable_ = outcome.ok;
      if (!outcome.ok) {
        AppLogger::warning(QStringLiteral("[Credentials] Secret Service 不可用，登录凭证仅保存在内存中（退出后需重新登录）: ") +
                           outcome.error);
      }
    }
  }
  co_return *reachable_;
}

QCoro::Task<bool> SecretServiceCredentialStore::useSecretService() {
  const bool reachable = co_await ensureProbed();
  co_return reachable && !refused_;
}

void SecretServiceCredentialStore::fallBackAfterRefusal(const char* operation, const QString& key,
                                                        const QString& error) {
  if (refused_) return;
  refused_ = true;
  AppLogger::warning(
      QStringLiteral("[Credentials] Secret Service 拒绝了 %1 %2，登录凭证仅保存在内存中（退出后需重新登录）: %3")
          .arg(QLatin1String(operation), key, error));
}

// A refused lookup reads as nothing stored, a refused store keeps the value in memory: the caller goes on either
// way. A refused removal still fails, since what it should remove may stay in the keyring.
QCoro::Task<std::optional<QString>> SecretServiceCredentialStore::read(QString key) {
  if (!co_await useSecretService()) co_return co_await memory_.read(key);
  const Outcome outcome = co_await QtConcurrent::run(&pool_, lookup, cancellable_, serviceName_.toUtf8(), key.toUtf8());
  if (outcome.ok) co_return outcome.value;
  fallBackAfterRefusal("lookup", key, outcome.error);
  co_return co_await memory_.read(key);
}

QCoro::Task<void> SecretServiceCredentialStore::write(QString key, QString value) {
  if (!co_await useSecretService()) co_return co_await memory_.write(key, value);
  const Outcome outcome =
      co_await QtConcurrent::run(&pool_, store, cancellable_, serviceName_.toUtf8(), key.toUtf8(), value.toUtf8());
  if (outcome.ok) co_return;
  fallBackAfterRefusal("store", key, outcome.error);
  co_await memory_.write(key, value);
}

QCoro::Task<void> SecretServiceCredentialStore::remove(QString key) {
  if (!co_await useSecretService()) co_return co_await memory_.remove(key);
  const Outcome outcome = co_await QtConcurrent::run(&pool_, clear, cancellable_, serviceName_.toUtf8(), key.toUtf8());
  throwIfFailed(outcome, "clear", key);
}

}  // namespace dorvane
