#pragma once

// The backend client and its services over a temporary folder, a virtual clock, credentials in memory, a
// machine id of the test's choosing and a captured log, for tests that talk to a local server.
//
//   ScriptedBackend server;
//   BackendHarness backend({.apiBaseUrl = server.baseUrl("127.0.0.1"), .aesKey = keys.aes});
//   auto answer = runTask(backend.services.request().post("/digitalUser/getUserInfo", {{"data", Json::object()}}));
#include <memory>

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include "backend/backend_services.h"
#include "backend/credential_store.h"
#include "testing/log_capture.h"
#include "testing/scripted_backend.h"
#include "testing/virtual_clock.h"

namespace dorvane::testing {

struct BackendHarnessOptions {
  QString apiBaseUrl;
  QByteArray aesKey = QByteArray();
  QByteArray smsKey = QByteArray();
  // Written to the machine-id file; empty: no machine-id file.
  QString machineId = QStringLiteral("0123456789abcdef0123456789abcdef");
  QString clientVersion = QStringLiteral("1.2.3");
};

// The batches of events the server received on the tracking path, in order, and all their events.
std::vector<Json> trackingBatches(const ScriptedBackend& server);
Json trackedEvents(const ScriptedBackend& server);

// Random printable keys of the lengths the backend uses (16 for the body key, 27 for the SMS key).
QByteArray randomKey(int length);

class BackendHarness {
 public:
  explicit BackendHarness(BackendHarnessOptions options);
  ~BackendHarness();

  // Loads the preferences (the first thing the application does).
  void start();
  // Stores a login ("token_type", "token") as the login screen does.
  void storeLogin(const QString& tokenType, const QString& token);
  // Lets every queued preference operation and pending event finish.
  void settle();

  QString preferencesFile() const { return dir.filePath(QStringLiteral("config/preferences.json")); }

  VirtualClock clock;
  QTemporaryDir dir;
  LogCapture log;
  MemoryCredentialStore* credentials = nullptr;  // owned by `services`
  std::unique_ptr<BackendServices> services;
};

}  // namespace dorvane::testing
