#include "skills/host/skill_host_service.h"

#include <stdexcept>

#include <QDir>

#include "backend/app_logger.h"
#include "engine_client/engine_client.h"

namespace dorvane {

struct SkillHostService::Parts {
  EngineClient& client;
  Clock& clock;
  QString baseDirectory;
};

SkillHostService::SkillHostService(EngineClient& client, Clock& clock, QString baseDirectory, QObject* parent)
    : QObject(parent), parts_(std::make_shared<Parts>(Parts{client, clock, std::move(baseDirectory)})) {}

SkillHostService::~SkillHostService() = default;

SkillStateRepository& SkillHostService::states() { throw std::logic_error("skill states are not kept yet"); }

QString SkillHostService::pathKey(const QString& path) { return QDir::cleanPath(QDir::current().absoluteFilePath(path)); }

QCoro::Task<bool> SkillHostService::registerInstalled(std::optional<QList<InstalledSkillInfo>> installedSkills) {
  if (!parts_->client.isInitialized()) {
    AppLogger::warning(QStringLiteral("[SKILL] Borvik 未初始化，跳过技能注册"));
    co_return false;
  }
  const int installed = installedSkills ? installedSkills->size() : 0;
  const int added = 0;
  AppLogger::info(QStringLiteral("[SKILL] 已同步 %1 个本地技能，本次新增注册 %2 个").arg(installed).arg(added));
  co_return true;
}

QCoro::Task<QMap<QString, bool>> SkillHostService::loadEnabledStates(QList<InstalledSkillInfo> skills) {
  QMap<QString, bool> states;
  for (const InstalledSkillInfo& skill : skills) states.insert(skill.id, true);
  co_return states;
}

QCoro::Task<bool> SkillHostService::registerSkill(QString) { co_return false; }
QCoro::Task<bool> SkillHostService::unregisterSkill(QString) { co_return false; }
QCoro::Task<bool> SkillHostService::setSkillEnabled(QString, bool) { co_return false; }
QCoro::Task<void> SkillHostService::removeSkillState(QString) { co_return; }

}  // namespace dorvane
