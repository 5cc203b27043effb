/*
 * Pushes the model configuration and, after an accepted refresh, starts the automation scheduler.
 * The pushes share one free function; firstPush goes through refresh and keeps a Completion that
 * later callers await. A coroutine may outlast the object, so those that use members after an
 * await copy alive_ first and check it.
 */
#include "shell/engine_control/borvik_model_config.h"

#include "backend/app_logger.h"
#include "backend/tracking_service.h"
#include "engine_client/engine_client.h"
#include "shell/engine_control/engine_model_config.h"

namespace dorvane {

BorvikModelConfig::BorvikModelConfig(EngineClient& client, Preferences& preferences, QString apiBaseUrl,
                                     TrackingService& tracking, QObject* parent)
    : QObject(parent),
      client_(client),
      preferences_(preferences),
      apiBaseUrl_(std::move(apiBaseUrl)),
      tracking_(tracking) {}

BorvikModelConfig::~BorvikModelConfig() { *alive_ = false; }

QCoro::Task<bool> BorvikModelConfig::applyAtStartup() {
  return applyBorvikModelConfig(client_, preferences_, apiBaseUrl_, tracking_);
}

QCoro::Task<bool> BorvikModelConfig::firstPush() {
  if (first_) {
    const Completion<bool> kept = *first_;
    co_return co_await kept;
  }
  Completion<bool> kept;
  // Stored before the first await, so a caller arriving during the push joins it instead of
  // sending a second one.
  first_ = kept;
  const auto alive = alive_;
  const bool accepted = co_await refresh();  // never throws
  // Set before resolve, so a waiter resumed by it already sees the kept answer.
  if (*alive) keptAnswer_ = accepted;
  kept.resolve(accepted);
  co_return accepted;
}

QCoro::Task<bool> BorvikModelConfig::push() {
  return applyBorvikModelConfig(client_, preferences_, apiBaseUrl_, tracking_);
}

QCoro::Task<bool> BorvikModelConfig::refresh() {
  const auto alive = alive_;
  const bool accepted = co_await push();
  if (accepted && *alive) co_await startAutomation();
  co_return accepted;
}

QCoro::Task<void> BorvikModelConfig::startAutomation() {
  const auto alive = alive_;
  std::exception_ptr failure;
  try {
    AppLogger::info(QStringLiteral("[BorvikProvider] 启动自动化调度器"));
    co_await client_.automationStart();
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  // tracking_ is a member, and the object may have gone while the engine was starting.
  if (!*alive) co_return;
  const QString text = errorText(failure);
  AppLogger::error(QStringLiteral("[BorvikProvider] 启动自动化调度器失败: ") + text);
  tracking_.trackSystemException(QString::fromUtf8(kErrorLevelError), text, QStringLiteral("自动化调度器启动失败"),
                                 std::nullopt, failure);
}

}  // namespace dorvane
