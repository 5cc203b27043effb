#pragma once

// The knowledge index as the application assembles it, over the scripted library and a virtual clock: the
// runtime, the workspace manager with its tracked faults, and helpers that drive tasks while time stands still.
#include <QString>
#include <QStringList>

#include "cases/knowledge/pellan_runtime.h"
#include "cases/knowledge/pellan_workspace_manager.h"
#include "stub_pellan.h"
#include "testing/task_runner.h"
#include "testing/virtual_clock.h"

namespace dorvane::testing {

inline PellanFFI& scriptedPellanLibrary() {
  static PellanFFI library(DORVANE_PELLAN_STUB);
  return library;
}

struct PellanFixture {
  VirtualClock clock;
  PellanRuntime runtime;
  QStringList faults;  // "level|message|title"
  PellanWorkspaceManager manager;

  explicit PellanFixture(PellanRuntime::StartWorker startWorker = {})
      : runtime(clock, scriptedPellanLibrary(), std::move(startWorker)),
        manager(PellanWorkspaceManager::Services{
            .runtime = runtime,
            .clock = clock,
            .apiBaseUrl = QStringLiteral("https://api.example/"),
            .reportFault = [this](const QString& level, const QString& message, const QString& title) {
              faults << level + QLatin1Char('|') + message + QLatin1Char('|') + title;
            }}) {
    DORVANE_PELLAN_STUB_CALL(pellan_stub_reset)();
  }
  ~PellanFixture() {
    DORVANE_PELLAN_STUB_CALL(pellan_stub_hold)(0);
    runTask(manager.stopAll());
    runTask(runtime.dispose());
  }

  bool initialize(const QString& token = QStringLiteral("tok-1")) {
    return runTask(manager.initializePellanRuntime(token)).value();
  }
  static int liveContexts() { return DORVANE_PELLAN_STUB_CALL(pellan_stub_live_contexts)(); }
  static int waitingCalls() { return DORVANE_PELLAN_STUB_CALL(pellan_stub_waiting_calls)(); }
  static void hold(bool held) { DORVANE_PELLAN_STUB_CALL(pellan_stub_hold)(held ? 1 : 0); }
};

}  // namespace dorvane::testing
