/*
 * Reads the stored login, asks the token service for a new token and lets concurrent callers wait
 * for one result. The built refresher owns a shared state; the first call puts a completion there
 * and starts the refresh, and later calls wait on that completion until it is resolved. Errors
 * caught on the way are logged, tracked when there is a tracker, and answered with false.
 */
#include "chat/core/chat_auth_refresher.h"

#include <memory>
#include <optional>

#include "backend/app_logger.h"
#include "backend/log_printer.h"
#include "backend/preferences.h"
#include "backend/sorvell_service.h"
#include "backend/tracking_service.h"
#include "conversation/chat_texts.h"
#include "common/completion.h"

namespace dorvane {
namespace {

struct RefresherState {
  ChatAuthRefresherServices services;
  std::optional<Completion<bool>> inFlight;
};

// Taking the function by value keeps it alive in this coroutine while the push runs. The push's
// own true or false is dropped, so an engine that declines does not by itself turn the refresh
// into a failure.
QCoro::Task<void> pushEngineConfig(std::function<QCoro::Task<bool>()> refreshEngineConfig) {
  if (!refreshEngineConfig) co_return;
  auto push = refreshEngineConfig();
  co_await push;
}

QCoro::Task<bool> refreshOnce(ChatAuthRefresherServices services) {
  try {
    const QString token = services.preferences->getString(QStringLiteral("token")).value_or(QString());
    const std::optional<QString> userId =
        chatUserIdOf(services.preferences->getString(QStringLiteral("user_info")).value_or(QString()));
    // Without both a login token and a user id the answer is false, with no request and nothing
    // logged.
    if (token.isEmpty() || !userId) co_return false;
    std::function<QCoro::Task<bool>()> refreshEngineConfig = services.refreshEngineConfig;
    auto refresh = services.sorvell->forceRefreshToken(
        token, [refreshEngineConfig] { return pushEngineConfig(refreshEngineConfig); }, *userId);
    co_return co_await refresh;
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    AppLogger::error(QStringLiteral("[Sorvell] chat 静默换票失败: ") + errorText(error));
    if (services.tracking) {
      services.tracking->trackSystemException(QString::fromUtf8(kErrorLevelError), errorText(error),
                                              QStringLiteral("会话换票失败"), QStringLiteral("vellomir_session_create"),
                                              error);
    }
    co_return false;
  }
}

QCoro::Task<void> runRefresh(std::shared_ptr<RefresherState> state, Completion<bool> done) {
  auto refresh = refreshOnce(state->services);
  const bool refreshed = co_await refresh;
  // Cleared before the waiters are resumed: a waiter that calls the refresher again straight away
  // must start a new refresh, not join the one that has just ended.
  state->inFlight.reset();
  done.resolve(refreshed);
}

QCoro::Task<bool> awaitRefresh(std::shared_ptr<RefresherState> state) {
  Completion<bool> done;
  if (state->inFlight) {
    done = *state->inFlight;
  } else {
    // Stored before the refresh starts. A refresh without a login can finish inside the call below
    // and clear this field; storing it afterwards would leave a finished completion there, and
    // later calls would keep getting its old answer.
    state->inFlight = done;
    runRefresh(state, done);  // may already have finished here
  }
  co_return co_await done;
}

}  // namespace

// Each call builds a separate state, so only callers of the same returned function, or of its
// copies, share a refresh.
std::function<QCoro::Task<bool>()> buildAuthTokenSilentRefresher(ChatAuthRefresherServices services) {
  auto state = std::make_shared<RefresherState>();
  state->services = std::move(services);
  return [state] { return awaitRefresh(state); };
}

}  // namespace dorvane
