/*
 * Passes reads and writes of the wrapped store through one shared queue, so getAll() takes its
 * turn with the changes queued around it.
 */
#include "backend/safe_preferences_store.h"

#include "backend/app_logger.h"

namespace dorvane {

SafePreferencesStore::SafePreferencesStore(PreferencesStore& wrapped) : wrapped_(wrapped) {
  AppLogger::info(QStringLiteral("SharedPreferences: 已启用串行写队列"));
}

QCoro::Task<void> SafePreferencesStore::setValue(QString key, QVariant value) {
  PreferencesStore* store = &wrapped_;
  // The closure copies key and value because it may run after this method has returned. It holds
  // the wrapped store by pointer, so that store must outlive the queued work.
  return queue_.run<void>([store, key, value] { return store->setValue(key, value); });
}

QCoro::Task<void> SafePreferencesStore::remove(QString key) {
  PreferencesStore* store = &wrapped_;
  return queue_.run<void>([store, key] { return store->remove(key); });
}

QCoro::Task<void> SafePreferencesStore::clear() {
  PreferencesStore* store = &wrapped_;
  return queue_.run<void>([store] { return store->clear(); });
}

QCoro::Task<QVariantMap> SafePreferencesStore::getAll() {
  PreferencesStore* store = &wrapped_;
  return queue_.run<QVariantMap>([store] { return store->getAll(); });
}

QCoro::Task<void> SafePreferencesStore::drain() { return queue_.drain(); }

}  // namespace dorvane
