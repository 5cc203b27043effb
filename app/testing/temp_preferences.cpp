/*
 * Runs the preferences stack's coroutines to their end, so that a test can set and read values
 * with plain calls. The constructor returns after the stack's health check has been run.
 */
#include "testing/temp_preferences.h"

#include <QFile>

#include "backend/credential_store.h"
#include "backend/json_text.h"
#include "testing/task_runner.h"

namespace dorvane::testing {

TempPreferences::TempPreferences()
    : stack_(std::make_unique<PreferencesStack>(filePath(), std::make_unique<MemoryCredentialStore>())) {
  runTask(stack_->ensureHealthy());
}

void TempPreferences::setText(const QString& key, const QString& value) {
  runTask(preferences().setString(key, value));
}

std::optional<QString> TempPreferences::storedText(const QString& key) {
  // Writes are queued, so the file is read only after the queue has drained; otherwise an older
  // text could come back.
  runTask(stack_->drain());
  QFile file(filePath());
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const Json values = parseJsonText(file.readAll());
  const Json& value = member(values, key.toUtf8().constData());
  if (!value.is_string()) return std::nullopt;
  return fromUtf8(value.get<std::string>());
}

}  // namespace dorvane::testing
