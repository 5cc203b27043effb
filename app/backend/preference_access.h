#pragma once

// What the login screen and the application root need of the preferences store: reads from its in-memory copy,
// and writes that go through its serial queue (a write's task ends when the store has carried it out; its
// failure reaches only that caller). The two credential keys live in the Secret Service behind it.

#include <optional>

#include <QString>
#include <QVariant>

#include <qcoro/qcorotask.h>

namespace dorvane {

class PreferenceAccess {
 public:
  virtual ~PreferenceAccess() = default;

  // None when absent.
  virtual std::optional<QString> getString(const QString& key) const = 0;
  virtual std::optional<bool> getBool(const QString& key) const = 0;

  virtual QCoro::Task<void> setString(QString key, QString value) = 0;
  virtual QCoro::Task<void> setBool(QString key, bool value) = 0;
  virtual QCoro::Task<void> remove(QString key) = 0;
  // Every key (credentials included).
  virtual QCoro::Task<void> clear() = 0;
  // Waits until every operation queued before the call has finished.
  virtual QCoro::Task<void> drain() = 0;
  // Whether the credentials written now outlive the run (false: the keyring is missing or refused them, and
  // they are kept in memory only).
  virtual bool credentialsRemembered() const { return true; }
};

}  // namespace dorvane
