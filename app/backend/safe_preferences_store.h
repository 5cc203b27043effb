#pragma once

// The serial write queue in front of the platform store: every operation (writes, removals, clears and the
// loading of all values) reaches the wrapped store one at a time, in call order. A failing operation fails only
// its own caller; the exit sequence waits for the queue with drain().
#include "backend/preferences_store.h"
#include "backend/serial_task_queue.h"

namespace dorvane {

class SafePreferencesStore : public PreferencesStore {
 public:
  // Logs that the serial write queue is on.
  explicit SafePreferencesStore(PreferencesStore& wrapped);

  QCoro::Task<void> setValue(QString key, QVariant value) override;
  QCoro::Task<void> remove(QString key) override;
  QCoro::Task<void> clear() override;
  QCoro::Task<QVariantMap> getAll() override;

  // Completes when every operation queued before the call has finished.
  QCoro::Task<void> drain();

 private:
  PreferencesStore& wrapped_;
  SerialTaskQueue queue_;
};

}  // namespace dorvane
