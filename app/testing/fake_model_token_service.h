#pragma once

#include <QStringList>

#include "shell/engine_control/model_token_service.h"
#include "testing/task_gate.h"

namespace dorvane::testing {

// ModelTokenService that answers as told: a forced refresh calls `onRefreshed` (or `onRefreshFailed` when
// `refreshSucceeds` is false); the periodic refresh only records that it was started. The callbacks of the last
// start are kept so a test can play later refreshes.
class FakeModelTokenService final : public ModelTokenService {
 public:
  QCoro::Task<bool> forceRefreshToken(QString loginToken, Callback onRefreshed, QString userId,
                                      Callback onRefreshFailed) override {
    calls.append(QStringLiteral("forceRefreshToken ") + loginToken + u' ' + userId);
    refreshed = onRefreshed;
    failed = onRefreshFailed;
    const bool succeeds = refreshSucceeds;
    if (succeeds) {
      auto done = onRefreshed();
      co_await std::move(done);
    } else if (onRefreshFailed) {
      auto done = onRefreshFailed();
      co_await std::move(done);
    }
    co_return succeeds;
  }
  QCoro::Task<void> startAutoRefresh(QString loginToken, Callback onFailed, Callback onRefreshed,
                                     QString userId) override {
    calls.append(QStringLiteral("startAutoRefresh ") + loginToken + u' ' + userId);
    refreshed = onRefreshed;
    failed = onFailed;
    autoRefreshing = true;
    co_return;
  }
  void stopAutoRefresh() override {
    calls.append(QStringLiteral("stopAutoRefresh"));
    autoRefreshing = false;
  }
  QCoro::Task<void> clearConfig() override {
    calls.append(QStringLiteral("clearConfig"));
    autoRefreshing = false;
    auto passing = clearGate.pass();
    co_await std::move(passing);
  }

  bool refreshSucceeds = true;
  TaskGate clearGate;
  bool autoRefreshing = false;
  Callback refreshed;
  Callback failed;
  QStringList calls;
};

}  // namespace dorvane::testing
