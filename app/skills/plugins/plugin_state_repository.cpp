/*
 * Loads and rewrites the stored plugin switches. The setters turn their arguments into a Change of
 * one plugin, updatePlugin wraps that into a Mutation of the whole set, and mutate queues it on
 * chain_, where mutateStep loads, applies and writes; removePlugin queues its Mutation directly.
 * Since the load happens inside the queued step, a change builds on what the step before it wrote.
 */
#include "skills/plugins/plugin_state_repository.h"

#include <QFile>

#include "common/atomic_file.h"
#include "common/off_thread.h"
#include "common/private_files.h"
#include "skills/plugins/plugin_state_file.h"

namespace dorvane {

PluginStateRepository::PluginStateRepository(QString baseDirectory, Clock& clock)
    : baseDirectory_(std::move(baseDirectory)), clock_(&clock) {}

QString PluginStateRepository::filePath() const { return baseDirectory_ + QStringLiteral("/plugins_state.json"); }

QCoro::Task<StoredPluginStates> PluginStateRepository::load() {
  // Both paths are captured by value, so the work on the other thread touches no member of the
  // repository.
  auto task = runOffThread([base = baseDirectory_, path = filePath()] {
    // A file an older version left readable by others is narrowed when it is next read.
    narrowOwnerOnlyFile(base, path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return StoredPluginStates{};
    return parsePluginStateFile(file.readAll());
  });
  co_return co_await task;
}

QCoro::Task<StoredPluginStates> PluginStateRepository::updatePlugin(QString pluginName, Change change) {
  const QString name = pluginName.trimmed();
  // This load does not go through the chain, so it can answer with the states from before a change
  // that is still queued.
  if (name.isEmpty()) co_return co_await load();
  // Closures are named before a co_await: g++ 12 destroys a temporary of a co_await expression twice.
  Mutation update = [name, change = std::move(change)](StoredPluginStates& states) {
    StoredPluginState next = change(states.valueOrDefault(name));
    // Enabling the last disabled skill of an otherwise default plugin ends here, and the entry
    // goes instead of staying as an empty record.
    if (next.isDefault()) {
      states.remove(name);
    } else {
      states.set(name, std::move(next));
    }
  };
  co_return co_await mutate(std::move(update));
}

QCoro::Task<StoredPluginStates> PluginStateRepository::setPluginEnabled(QString pluginName, bool enabled) {
  Change change = [enabled](StoredPluginState state) {
    state.enabled = enabled;
    return state;
  };
  co_return co_await updatePlugin(std::move(pluginName), std::move(change));
}

namespace {

// The pointer to member picks the map, so skills and MCP servers share one rule: enabling erases
// the name, disabling stores false.
PluginStateRepository::Change switchEntry(QMap<QString, bool> StoredPluginState::*states, QString name,
                                          bool enabled) {
  return [states, name, enabled](StoredPluginState state) {
    if (enabled) {
      (state.*states).remove(name);
    } else {
      (state.*states).insert(name, false);
    }
    return state;
  };
}

}  // namespace

QCoro::Task<StoredPluginStates> PluginStateRepository::setSkillEnabled(QString pluginName, QString skillName,
                                                                       bool enabled) {
  const QString skill = skillName.trimmed();
  Change change = isPluginSkillIdentifier(skill) ? switchEntry(&StoredPluginState::skillStates, skill, enabled)
                                                 : Change([](StoredPluginState state) { return state; });
  co_return co_await updatePlugin(std::move(pluginName), std::move(change));
}

QCoro::Task<StoredPluginStates> PluginStateRepository::setMcpServerEnabled(QString pluginName, QString serverName,
                                                                           bool enabled) {
  const QString server = serverName.trimmed();
  // Unlike a skill name, a server name may hold a slash: "a/b" is stored.
  Change change = server.isEmpty() ? Change([](StoredPluginState state) { return state; })
                                   : switchEntry(&StoredPluginState::mcpServerStates, server, enabled);
  co_return co_await updatePlugin(std::move(pluginName), std::move(change));
}

QCoro::Task<StoredPluginStates> PluginStateRepository::removePlugin(QString pluginName) {
  Mutation removal = [name = pluginName.trimmed()](StoredPluginStates& states) { states.remove(name); };
  co_return co_await mutate(std::move(removal));
}

QCoro::Task<StoredPluginStates> PluginStateRepository::mutate(Mutation mutation) {
  // The chain gets a function and not a task, because a QCoro task starts as soon as it is made
  // and would load before its turn.
  std::function<QCoro::Task<StoredPluginStates>()> step = [this, mutation = std::move(mutation)] {
    // mutateStep takes the mutation by value, so its coroutine owns a copy and does not depend on
    // this closure staying alive.
    return mutateStep(this, mutation);
  };
  co_return co_await chain_.run<StoredPluginStates>(std::move(step));
}

// One step of the chain: read what is on disk, change it, replace the file.
QCoro::Task<StoredPluginStates> PluginStateRepository::mutateStep(PluginStateRepository* repository,
                                                                  Mutation mutation) {
  StoredPluginStates states = co_await repository->load();
  mutation(states);
  // The text and its time stamp are made here, before the other thread starts, so only the write
  // itself runs there.
  auto task = runOffThread([base = repository->baseDirectory_, path = repository->filePath(),
                            text = formatPluginStateFile(states, repository->clock_->now())] {
    writeOwnerOnlyFileAtomically(base, path, text);
  });
  // A failed write throws here, before the states are answered, so a caller does not receive
  // states that were not stored.
  co_await task;
  co_return states;
}

}  // namespace dorvane
