#pragma once

// plugins_state.json in the application's base directory: the plugins, skills and MCP servers the user switched
// off. Only deviations from "everything enabled" are stored. Every write runs on one chain (read the file, change,
// write it atomically), so two quick changes never lose each other; load() outside a write reads whatever is on
// disk. File work runs off the GUI thread.
#include <functional>

#include <QString>

#include <qcoro/qcorotask.h>

#include "backend/serial_task_queue.h"
#include "common/clock.h"
#include "skills/plugins/stored_plugin_state.h"

namespace dorvane {

class PluginStateRepository {
 public:
  using Change = std::function<StoredPluginState(StoredPluginState)>;

  // `baseDirectory` is the application's base directory; `clock` stamps "updatedAt" and must outlive the
  // repository.
  explicit PluginStateRepository(QString baseDirectory, Clock& clock = systemClock());

  QString filePath() const;

  // Never fails: a missing, unreadable or malformed file gives no states.
  QCoro::Task<StoredPluginStates> load();

  // One plugin's update on the chain: the change gets the stored state (or the default one); a result that is
  // the default removes the entry. A blank name only loads. Answers the states after the change; fails with the
  // write's error (std::runtime_error).
  QCoro::Task<StoredPluginStates> updatePlugin(QString pluginName, Change change);
  QCoro::Task<StoredPluginStates> setPluginEnabled(QString pluginName, bool enabled);
  // A skill name holding "/" or "\" changes nothing (the file is still written).
  QCoro::Task<StoredPluginStates> setSkillEnabled(QString pluginName, QString skillName, bool enabled);
  QCoro::Task<StoredPluginStates> setMcpServerEnabled(QString pluginName, QString serverName, bool enabled);
  // Removes the trimmed name's entry; the file is written in any case.
  QCoro::Task<StoredPluginStates> removePlugin(QString pluginName);

 private:
  using Mutation = std::function<void(StoredPluginStates&)>;
  QCoro::Task<StoredPluginStates> mutate(Mutation mutation);
  static QCoro::Task<StoredPluginStates> mutateStep(PluginStateRepository* repository, Mutation mutation);

  QString baseDirectory_;
  Clock* clock_;
  SerialTaskQueue chain_;
};

}  // namespace dorvane
