#include "skills/plugins/plugin_state_repository.h"

#include <stdexcept>

namespace dorvane {

PluginStateRepository::PluginStateRepository(QString baseDirectory, Clock& clock)
    : baseDirectory_(std::move(baseDirectory)), clock_(&clock) {}

QString PluginStateRepository::filePath() const { return baseDirectory_ + QStringLiteral("/plugins_state.json"); }

QCoro::Task<StoredPluginStates> PluginStateRepository::load() { co_return StoredPluginStates{}; }

QCoro::Task<StoredPluginStates> PluginStateRepository::updatePlugin(QString, Change) {
  throw std::runtime_error("plugins_state.json cannot be written yet");
  co_return StoredPluginStates{};
}

QCoro::Task<StoredPluginStates> PluginStateRepository::setPluginEnabled(QString name, bool) {
  co_return co_await updatePlugin(name, {});
}

QCoro::Task<StoredPluginStates> PluginStateRepository::setSkillEnabled(QString name, QString, bool) {
  co_return co_await updatePlugin(name, {});
}

QCoro::Task<StoredPluginStates> PluginStateRepository::setMcpServerEnabled(QString name, QString, bool) {
  co_return co_await updatePlugin(name, {});
}

QCoro::Task<StoredPluginStates> PluginStateRepository::removePlugin(QString name) {
  co_return co_await updatePlugin(name, {});
}

}  // namespace dorvane
