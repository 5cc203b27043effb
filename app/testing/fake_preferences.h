#pragma once

#include <set>

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "backend/preference_access.h"

namespace dorvane::testing {

// Preferences in memory. Every operation is recorded in order as "set key=value", "remove key", "clear";
// operations on a key named in failingKeys throw (after being recorded) and change nothing.
class FakePreferences final : public PreferenceAccess {
 public:
  std::optional<QString> getString(const QString& key) const override {
    if (!values.contains(key)) return std::nullopt;
    return values.value(key).toString();
  }
  std::optional<bool> getBool(const QString& key) const override {
    if (!values.contains(key)) return std::nullopt;
    return values.value(key).toBool();
  }
  QCoro::Task<void> setString(QString key, QString value) override {
    record(QStringLiteral("set ") + key + u'=' + value, key);
    values.insert(key, value);
    co_return;
  }
  QCoro::Task<void> setBool(QString key, bool value) override {
    record(QStringLiteral("set ") + key + u'=' + (value ? QStringLiteral("true") : QStringLiteral("false")), key);
    values.insert(key, value);
    co_return;
  }
  QCoro::Task<void> remove(QString key) override {
    record(QStringLiteral("remove ") + key, key);
    values.remove(key);
    co_return;
  }
  QCoro::Task<void> clear() override {
    operations.append(QStringLiteral("clear"));
    values.clear();
    co_return;
  }
  QCoro::Task<void> drain() override {
    ++drains;
    co_return;
  }
  bool credentialsRemembered() const override { return remembered; }

  QVariantMap values;
  QStringList operations;
  std::set<QString> failingKeys;
  int drains = 0;
  // False: the credential store keeps what it is given in memory only.
  bool remembered = true;

 private:
  void record(const QString& operation, const QString& key) {
    operations.append(operation);
    if (failingKeys.count(key)) throw std::runtime_error("preference write failed: " + key.toStdString());
  }
};

}  // namespace dorvane::testing
