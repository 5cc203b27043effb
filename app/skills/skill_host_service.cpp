/*
 * Answers whether the engine client is initialized: if not, it logs a warning, otherwise it logs
 * the two counts, both fixed at zero.
 */
#include "skills/skill_host_service.h"

#include "backend/app_logger.h"
#include "engine_client/engine_client.h"

namespace dorvane {

QCoro::Task<bool> SkillHostService::registerInstalled() {
  if (!client_.isInitialized()) {
    AppLogger::warning(QStringLiteral("[SKILL] Borvik 未初始化，跳过技能注册"));
    co_return false;
  }
  const int installed = 0;
  const int added = 0;
  AppLogger::info(QStringLiteral("[SKILL] 已同步 %1 个本地技能，本次新增注册 %2 个").arg(installed).arg(added));
  co_return true;
}

}  // namespace dorvane
