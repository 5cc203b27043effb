/*
 * Logs one line with both counts at zero and completes at once, without touching the engine
 * client.
 */
#include "skills/plugin_host_service.h"

#include "backend/app_logger.h"

namespace dorvane {

QCoro::Task<void> PluginHostService::registerInstalled() {
  const int added = 0;
  const int total = 0;
  AppLogger::info(QStringLiteral("[PLUGIN] 已注册 %1/%2 个本地插件").arg(added).arg(total));
  co_return;
}

}  // namespace dorvane
