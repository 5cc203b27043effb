/*
 * Replaces update checks, downloads, launches and version reports with answers a test sets in
 * public fields. Calls first note their arguments; all but version reports then wait at their own
 * gate and read the answer only afterwards, so a test can hold a step, look at the state in
 * between and still change the outcome. updateTo() builds a ready-made answer for checkResult.
 */
#pragma once

#include <deque>
#include <functional>
#include <optional>

#include <QStringList>

#include "backend/update_service.h"
#include "common/fake_url_opener.h"
#include "testing/fake_backend.h"
#include "testing/task_gate.h"
#include "testing/recording_app_log.h"

namespace dorvane::testing {

// UpdateService with scripted outcomes. Checks answer `checkResult`; downloads answer `downloadResult` after
// passing `downloadGate` (the test can report progress and status meanwhile through the stored callbacks);
// launches answer `launchResult` after `launchGate`.
class FakeUpdateService final : public UpdateService {
 public:
  // The base class is constructed before these members, so its constructor may keep references to
  // them but must not use them yet.
  FakeUpdateService() : UpdateService(unusedBackend_, unusedLog_, unusedOpener_) {}

  QCoro::Task<UpdateCheckResult> checkForUpdate(QString currentVersion) override {
    checkedVersions.append(currentVersion);
    auto passing = checkGate.pass();
    co_await std::move(passing);
    // Tested after the gate, so setting checkThrows while a check is held still makes it fail;
    // checkedVersions has the entry either way.
    if (checkThrows) throw std::runtime_error("boom");
    UpdateCheckResult result = checkResult;  // a copy: the task takes what it returns
    co_return result;
  }
  QCoro::Task<std::optional<QString>> downloadInstaller(QString downloadUrl, QString sha256,
                                                        std::function<void(double)> onProgress,
                                                        std::function<void(QString)> onStatus) override {
    downloads.append(downloadUrl + u' ' + sha256);
    // Stored before the gate so a test can call them during the wait; the next download replaces
    // them.
    progress = std::move(onProgress);
    status = std::move(onStatus);
    auto passing = downloadGate.pass();
    co_await std::move(passing);
    std::optional<QString> result = downloadResult;
    co_return result;
  }
  QCoro::Task<bool> launchInstaller(QString installerPath) override {
    launches.append(installerPath);
    auto passing = launchGate.pass();
    co_await std::move(passing);
    const bool result = launchResult;
    co_return result;
  }
  QCoro::Task<void> reportVersion(QString version) override {
    reports.append(version);
    co_return;
  }

  UpdateCheckResult checkResult = UpToDate{};
  bool checkThrows = false;
  std::optional<QString> downloadResult;
  bool launchResult = true;
  TaskGate checkGate;
  TaskGate downloadGate;
  TaskGate launchGate;

  QStringList checkedVersions;
  QStringList downloads;
  QStringList launches;
  QStringList reports;
  std::function<void(double)> progress;
  std::function<void(QString)> status;

 private:
  FakeBackend unusedBackend_;
  RecordingAppLog unusedLog_;
  FakeUrlOpener unusedOpener_;
};

// An update found for `current` → `latest`.
inline UpdateAvailable updateTo(const char* latest, const char* current = "1.0.0") {
  LatestVersionInfo info;
  info.version = QString::fromUtf8(latest);
  // With latest 1.2.0 the file name becomes dorvane-1.2.0.deb.
  info.downloadUrl = QStringLiteral("https://downloads.example/dorvane-") + info.version + QStringLiteral(".deb");
  // 64 characters, the length of a SHA-256 digest in hex.
  info.sha256 = QString(64, u'c');
  return UpdateAvailable{info, QString::fromUtf8(current)};
}

}  // namespace dorvane::testing
