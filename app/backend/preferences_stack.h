#pragma once

// The application's preferences put together: the file store with the credential store beside it, the serial
// queue in front of them, and the in-memory Preferences the rest of the application reads. Made once at start,
// before anything touches a preference; ensureHealthy() runs next, and the exit sequence ends with drain().
#include <memory>

#include <QString>

#include "backend/credential_store.h"
#include "backend/file_preferences_store.h"
#include "backend/preferences.h"
#include "backend/safe_preferences_store.h"

namespace dorvane {

class PreferencesStack {
 public:
  // `filePath` empty: FilePreferencesStore::defaultFilePath(). `credentials` null: the Secret Service.
  explicit PreferencesStack(QString filePath = QString(), std::unique_ptr<CredentialStore> credentials = nullptr);

  Preferences& preferences() { return preferences_; }
  SafePreferencesStore& safeStore() { return safe_; }
  FilePreferencesStore& fileStore() { return file_; }
  CredentialStore& credentials() { return *credentials_; }

  // Loads the preferences. Stored data that does not parse is purged: the file is deleted, both credentials are
  // removed, and the store starts empty (the failure to rebuild it is logged, not raised). Any other failure to
  // load (an unreadable file) is raised to the caller.
  QCoro::Task<void> ensureHealthy();
  // Completes when every preference operation queued before the call has finished.
  QCoro::Task<void> drain() { return safe_.drain(); }

 private:
  QCoro::Task<void> purgeCorruptedPreferences();

  std::unique_ptr<CredentialStore> credentials_;
  FilePreferencesStore file_;
  SafePreferencesStore safe_;
  Preferences preferences_;
};

}  // namespace dorvane
