/*
 * Answers reads from an in-memory map and passes writes on to the store. load() fills the map;
 * after that each write changes it first and returns the store's task, so a read right after a
 * write sees the new value.
 */
#include "backend/preferences.h"

namespace dorvane {

QCoro::Task<void> Preferences::load() {
  // Awaited into a local first, so a failing store leaves the copy and loaded_ as they were.
  QVariantMap values = co_await store_.getAll();
  values_ = std::move(values);
  loaded_ = true;
}

std::optional<QString> Preferences::getString(const QString& key) const {
  const QVariant value = values_.value(key);
  // The type must match exactly, with no conversion: a stored number 5 is not returned as "5".
  if (value.typeId() != QMetaType::QString) return std::nullopt;
  return value.toString();
}

std::optional<bool> Preferences::getBool(const QString& key) const {
  const QVariant value = values_.value(key);
  if (value.typeId() != QMetaType::Bool) return std::nullopt;
  return value.toBool();
}

std::optional<qint64> Preferences::getInt(const QString& key) const {
  const QVariant value = values_.value(key);
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
      return value.toLongLong();
    default:
      return std::nullopt;
  }
}

std::optional<double> Preferences::getDouble(const QString& key) const {
  const QVariant value = values_.value(key);
  // A whole number stored as an integer gives none here.
  if (value.typeId() != QMetaType::Double) return std::nullopt;
  return value.toDouble();
}

std::optional<QStringList> Preferences::getStringList(const QString& key) const {
  const QVariant value = values_.value(key);
  if (value.typeId() == QMetaType::QStringList) return value.toStringList();
  // A generic list is accepted only if every item is a text; one other item rejects it all, and an
  // empty list gives an empty result.
  if (value.typeId() != QMetaType::QVariantList) return std::nullopt;
  QStringList texts;
  for (const QVariant& item : value.toList()) {
    if (item.typeId() != QMetaType::QString) return std::nullopt;
    texts << item.toString();
  }
  return texts;
}

QCoro::Task<void> Preferences::set(QString key, QVariant value) {
  // The map takes its copy before key and value are moved into the store call; the order must
  // stay.
  values_.insert(key, value);
  return store_.setValue(std::move(key), std::move(value));
}

QCoro::Task<void> Preferences::remove(QString key) {
  values_.remove(key);
  return store_.remove(std::move(key));
}

QCoro::Task<void> Preferences::clear() {
  values_.clear();
  return store_.clear();
}

}  // namespace dorvane
