#pragma once

// The application's preferences stack over a preferences file in a temporary folder (credentials in memory),
// loaded and ready, for tests of what stores its state there.
//
//   TempPreferences prefs;
//   ChatSessionSummariesNotifier summaries(prefs.preferences(), clock);
//   prefs.storedText("chat_session_summaries_v1");   // as it is in the file, once every write has finished
#include <optional>

#include <QString>
#include <QTemporaryDir>

#include "backend/preferences_stack.h"

namespace dorvane::testing {

class TempPreferences {
 public:
  TempPreferences();

  Preferences& preferences() { return stack_->preferences(); }
  PreferencesStack& stack() { return *stack_; }
  QString filePath() const { return dir_.filePath(QStringLiteral("preferences.json")); }

  // Writes a text value (and waits for the file).
  void setText(const QString& key, const QString& value);
  // The text under `key` in the preferences file, once every queued write has finished; none when absent.
  std::optional<QString> storedText(const QString& key);
  bool isStored(const QString& key) { return storedText(key).has_value(); }

 private:
  QTemporaryDir dir_;
  std::unique_ptr<PreferencesStack> stack_;
};

}  // namespace dorvane::testing
