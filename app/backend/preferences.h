#pragma once

// The preferences as the application reads and writes them: an in-memory copy of every value, loaded once by
// load(), answers every read at once; a write changes the copy at once and then goes to the store (through its
// serial queue), and the returned task completes when the store has it. A failed store operation fails that
// task; the copy keeps the new value.
//
// The two credential keys ("token", "sorvell_auth_token") read and write like any other key; the store keeps
// them out of its file.
#include <optional>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include "backend/preferences_store.h"

namespace dorvane {

class Preferences {
 public:
  explicit Preferences(PreferencesStore& store) : store_(store) {}

  // Replaces the copy with every stored value. Throws what the store throws (FormatError for a damaged store).
  QCoro::Task<void> load();
  bool isLoaded() const { return loaded_; }

  bool containsKey(const QString& key) const { return values_.contains(key); }
  QStringList keys() const { return values_.keys(); }
  // The value, or an invalid QVariant.
  QVariant value(const QString& key) const { return values_.value(key); }
  // Each is none when the key is missing or holds another kind of value.
  std::optional<QString> getString(const QString& key) const;
  std::optional<bool> getBool(const QString& key) const;
  std::optional<qint64> getInt(const QString& key) const;
  std::optional<double> getDouble(const QString& key) const;
  std::optional<QStringList> getStringList(const QString& key) const;

  QCoro::Task<void> setString(QString key, QString value) { return set(std::move(key), value); }
  QCoro::Task<void> setBool(QString key, bool value) { return set(std::move(key), value); }
  QCoro::Task<void> setInt(QString key, qint64 value) { return set(std::move(key), value); }
  QCoro::Task<void> setDouble(QString key, double value) { return set(std::move(key), value); }
  QCoro::Task<void> setStringList(QString key, QStringList value) { return set(std::move(key), value); }
  QCoro::Task<void> remove(QString key);
  QCoro::Task<void> clear();

 private:
  QCoro::Task<void> set(QString key, QVariant value);

  PreferencesStore& store_;
  QVariantMap values_;
  bool loaded_ = false;
};

}  // namespace dorvane
