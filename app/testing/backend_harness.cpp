/*
 * Builds the backend services over files in a temporary folder and the harness's virtual clock,
 * and reads tracking reports back from a scripted server. The constructor just wires the parts;
 * start() then loads the preferences, and storeLogin() writes through them, each step run by
 * runTask() before the next begins. settle() drains the preference queue and the event loop, and
 * the destructor goes through it before it drops the services.
 */
#include "testing/backend_harness.h"

#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include "testing/task_runner.h"

namespace dorvane::testing {

QByteArray randomKey(int length) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  QByteArray key;
  // The alphabet has 26 + 26 + 10 = 62 characters, so the index runs from 0 to 61 and never
  // reaches the terminating NUL.
  for (int i = 0; i < length; ++i) key += kAlphabet[QRandomGenerator::system()->bounded(62)];
  return key;
}

std::vector<Json> trackingBatches(const ScriptedBackend& server) {
  std::vector<Json> batches;
  for (const auto& report : server.received("/lawyer/vellomir/tracking/report")) {
    batches.push_back(Json::parse(report.body));
  }
  return batches;
}

Json trackedEvents(const ScriptedBackend& server) {
  Json events = Json::array();
  for (const Json& batch : trackingBatches(server)) {
    for (const Json& event : batch["events"]) events.push_back(event);
  }
  return events;
}

namespace {

std::unique_ptr<DeviceInfoReader> deviceFor(const QTemporaryDir& dir, const QString& machineId) {
  const QString machineIdPath = dir.filePath(QStringLiteral("machine-id"));
  if (!machineId.isEmpty()) {
    QFile file(machineIdPath);
    if (file.open(QIODevice::WriteOnly)) file.write(machineId.toUtf8() + '\n');
  }
  return std::make_unique<DeviceInfoReader>(machineIdPath, dir.filePath(QStringLiteral("dmi")));
}

}  // namespace

BackendHarness::BackendHarness(BackendHarnessOptions options) : log(dir.filePath(QStringLiteral("logs")), clock) {
  auto memory = std::make_unique<MemoryCredentialStore>();
  // Taken before the store moves into the options below; the move hands over ownership but leaves
  // the object at the same address.
  credentials = memory.get();
  services = std::make_unique<BackendServices>(BackendServices::Options{
      .clock = clock,
      .env = EnvConfig(options.apiBaseUrl, QString(), options.aesKey, options.smsKey),
      .preferencesFile = preferencesFile(),
      .credentials = std::move(memory),
      .device = deviceFor(dir, options.machineId),
      .clientVersion = options.clientVersion,
  });
}

BackendHarness::~BackendHarness() {
  // Queued preference writes finish while the services and the temporary folder still exist.
  settle();
  services.reset();
}

void BackendHarness::start() {
  const auto loaded = runTask(services->preferencesStack().ensureHealthy());
  // A fatal assertion leaves start() but not its caller, so the test body runs on after a failed
  // load.
  ASSERT_TRUE(loaded.finished);
  ASSERT_FALSE(loaded.failed()) << loaded.errorText();
}

void BackendHarness::storeLogin(const QString& tokenType, const QString& token) {
  Preferences& preferences = services->preferences();
  runTask(preferences.setString(QStringLiteral("token_type"), tokenType));
  runTask(preferences.setString(QStringLiteral("token"), token));
}

void BackendHarness::settle() {
  if (!services) return;
  runTask(services->preferencesStack().drain());
  processEvents();
}

}  // namespace dorvane::testing
