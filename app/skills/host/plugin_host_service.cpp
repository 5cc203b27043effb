#include "skills/host/plugin_host_service.h"

#include <stdexcept>

#include "backend/app_logger.h"

namespace dorvane {

struct PluginHostService::Parts {
  EngineClient& client;
  Clock& clock;
  QString baseDirectory;
};

PluginHostService::PluginHostService(EngineClient& client, Clock& clock, QString baseDirectory, QObject* parent)
    : QObject(parent), parts_(std::make_shared<Parts>(Parts{client, clock, std::move(baseDirectory)})) {}

PluginHostService::~PluginHostService() = default;

PluginStateRepository& PluginHostService::states() { throw std::logic_error("plugin states are not kept yet"); }

QCoro::Task<void> PluginHostService::registerInstalled() {
  AppLogger::info(QStringLiteral("[PLUGIN] 已注册 %1/%2 个本地插件").arg(0).arg(0));
  co_return;
}

QCoro::Task<bool> PluginHostService::registerPlugin(QString) { co_return false; }
QCoro::Task<bool> PluginHostService::unregisterPlugin(QString) { co_return false; }
QCoro::Task<bool> PluginHostService::setPluginEnabled(QString, bool) { co_return false; }
QCoro::Task<bool> PluginHostService::setPluginSkillEnabled(QString, QString, bool) { co_return false; }
QCoro::Task<bool> PluginHostService::setPluginMcpServerEnabled(QString, QString, bool) { co_return false; }
QCoro::Task<void> PluginHostService::removePluginState(QString) { co_return; }
QCoro::Task<QMap<QString, PluginComponentStates>> PluginHostService::loadPluginComponentStates() { co_return {}; }

}  // namespace dorvane
