/*
 * Carries out the plugin operations as free coroutines, with the public methods at the end merely
 * handing over their arguments and the shared Parts. Operations given a plugin id first look up
 * its registration in the library, because the engine and the stored states use the name found
 * there. Start-up, a single registration and the page refresh share add and
 * initializeAndApplyStates, while the three switches share applySwitch. Coroutine parameters are
 * taken by value, so each suspended operation owns what it needs until it ends.
 */
#include "skills/host/plugin_host_service.h"

#include <functional>

#include <QSet>

#include "backend/app_logger.h"
#include "common/error_text.h"
#include "common/time_limit.h"
#include "engine_client/engine_client.h"
#include "skills/plugins/borvik_plugins_repository.h"
#include "skills/plugins/plugin_registration.h"
#include "skills/plugins/plugin_state_repository.h"

namespace dorvane {

// The engine client and the clock are borrowed: they must outlive the service and any operation
// still holding this object. The library and the state repository are owned here and go with the
// last holder.
struct PluginHostService::Parts {
  Parts(EngineClient& client, Clock& clock, QString baseDirectory)
      : client(client), clock(clock), library(clock), states(std::move(baseDirectory), clock) {}

  EngineClient& client;
  Clock& clock;
  BorvikPluginsRepository library;
  PluginStateRepository states;
};

namespace plugin_host {
namespace {

using Parts = std::shared_ptr<PluginHostService::Parts>;

// Log wording, 成功 for success and 失败 for failure; the tests search the log for these texts.
QString outcome(bool succeeded) { return succeeded ? QStringLiteral("成功") : QStringLiteral("失败"); }

// A refusal by the engine is logged here and answered as false. An exception is not caught, so
// both callers make this call inside a try block.
QCoro::Task<bool> add(Parts parts, PluginRegistration registration) {
  const bool added = co_await parts->client.pluginAdd(registration.installedPath, registration.manifest);
  AppLogger::info(QStringLiteral("[PLUGIN] pluginAdd %1: %2 @ %3")
                      .arg(outcome(added), registration.name(), registration.installedPath));
  co_return added;
}

// Every call is made even when an earlier one failed; the plugin's own switch comes last.
QCoro::Task<bool> applyState(Parts parts, QString name, StoredPluginState state) {
  // One refusal is enough to make the result false, but it stops nothing: if the engine refuses
  // skill "draft" and accepts server "docs" and the plugin switch, all three calls are made and
  // the answer is false.
  bool applied = true;
  // The iterators stay valid across the awaits because the state is this coroutine's own copy, out
  // of reach of later changes to the stored states.
  for (auto skill = state.skillStates.cbegin(); skill != state.skillStates.cend(); ++skill) {
    if (!co_await parts->client.pluginSetSkillEnabled(name, skill.key(), skill.value())) applied = false;
  }
  for (auto server = state.mcpServerStates.cbegin(); server != state.mcpServerStates.cend(); ++server) {
    if (!co_await parts->client.pluginSetMcpServerEnabled(name, server.key(), server.value())) applied = false;
  }
  if (!co_await parts->client.pluginSetEnabled(name, state.enabled)) applied = false;
  co_return applied;
}

// Plugins without a stored entry keep the engine's defaults.
QCoro::Task<bool> initializeAndApplyStates(Parts parts, QList<PluginRegistration> registrations) {
  // With nothing registered there is nothing that could fail, and the state file is not read.
  if (registrations.isEmpty()) co_return true;
  // A false answer merely marks the result and the loop goes on, whereas an exception from the
  // load or from an engine call ends the loop and is answered as false.
  try {
    const StoredPluginStates stored = co_await parts->states.load();
    bool applied = true;
    for (const PluginRegistration& registration : registrations) {
      const QString name = registration.name();
      const StoredPluginState* state = stored.find(name);
      // Having no stored entry does not count as a failure, so registering a plugin that was never
      // switched can still answer true.
      if (state == nullptr) continue;
      if (!co_await applyState(parts, name, *state)) applied = false;
    }
    co_return applied;
  } catch (...) {
    AppLogger::error(QStringLiteral("[PLUGIN] 初始化插件配置失败"), std::current_exception());
  }
  co_return false;
}

// The installed path tells the library which version to keep: with 1.0.0 and 1.1.0 on disk and
// 1.1.0 registered, 1.0.0 goes. A reported failure becomes a warning and leaves the caller's
// result as it is, since the plugin itself is already registered.
QCoro::Task<void> uninstallPreviousVersions(Parts parts, PluginRegistration registration) {
  const std::optional<QString> failure =
      co_await parts->library.uninstallPreviousVersions(registration.pluginId, registration.installedPath);
  if (failure) {
    AppLogger::warning(QStringLiteral("[PLUGIN] 旧版本清理失败: %1: %2").arg(registration.name(), *failure));
  }
}

enum class SupersededVersions { remove, keep };

// Adds each plugin in turn (a failure is logged and the next one goes on) and applies the stored states to those
// the engine took; answers those.
QCoro::Task<QList<PluginRegistration>> addAll(Parts parts, QList<PluginRegistration> registrations,
                                              SupersededVersions superseded) {
  QList<PluginRegistration> registered;
  for (const PluginRegistration& registration : registrations) {
    try {
      // A refused plugin is left out of the result, so neither its older versions are removed nor
      // its stored states sent to the engine.
      if (!co_await add(parts, registration)) continue;
      // Recorded before the clean-up: if that throws, the engine still has the plugin, which must
      // be counted and get its stored states.
      registered << registration;
      if (superseded == SupersededVersions::remove) co_await uninstallPreviousVersions(parts, registration);
    } catch (...) {
      AppLogger::error(QStringLiteral("[PLUGIN] pluginAdd failed: ") + registration.name(), std::current_exception());
    }
  }
  // The answer is not used, because the result lists what the engine took, whether or not the
  // stored states could be applied.
  co_await initializeAndApplyStates(parts, registered);
  co_return registered;
}

QCoro::Task<void> registerInstalledWith(Parts parts) {
  const QList<PluginRegistration> registrations = co_await parts->library.loadRegistrations();
  const QList<PluginRegistration> registered = co_await addAll(parts, registrations, SupersededVersions::remove);
  // The counts are of plugins, not version folders: three plugins found and one refused gives 2/3.
  AppLogger::info(
      QStringLiteral("[PLUGIN] 已注册 %1/%2 个本地插件").arg(registered.size()).arg(registrations.size()));
}

// Unlike at start, the superseded versions go only once the stored state was applied.
QCoro::Task<bool> registerPluginWith(Parts parts, QString pluginId) {
  // Until the registration is read the id is the one name at hand for the failure line; afterwards
  // the engine name replaces it.
  QString name = pluginId;
  try {
    const std::optional<PluginRegistration> registration = co_await parts->library.loadRegistration(pluginId);
    if (!registration) co_return false;
    name = registration->name();
    if (!co_await add(parts, *registration)) co_return false;
    QList<PluginRegistration> added;
    added << *registration;
    // False here still leaves the plugin in the engine, and its older version folders stay on
    // disk.
    if (!co_await initializeAndApplyStates(parts, added)) co_return false;
    co_await uninstallPreviousVersions(parts, *registration);
    co_return true;
  } catch (...) {
    AppLogger::error(QStringLiteral("[PLUGIN] pluginAdd failed: ") + name, std::current_exception());
  }
  co_return false;
}

// The name to remove comes from the registration on disk, so this has to run while the plugin's
// folder is still there. Called after the folder is deleted, it would find no registration and
// answer false without asking the engine.
QCoro::Task<bool> unregisterPluginWith(Parts parts, QString pluginId) {
  const std::optional<PluginRegistration> registration = co_await parts->library.loadRegistration(pluginId);
  if (!registration) co_return false;
  const QString name = registration->name();
  try {
    // Awaited inside the try block, so that an exception from the engine is logged below instead
    // of reaching the caller.
    co_return co_await parts->client.pluginRemove(name);
  } catch (...) {
    AppLogger::error(QStringLiteral("[PLUGIN] pluginRemove failed: ") + name, std::current_exception());
  }
  co_return false;
}

// One switch of a plugin or of one of its parts. The callables only start engine calls and writes (they are
// not coroutines themselves), so nothing they capture is needed after they return.
struct Switch {
  QString label;          // what the failure lines name
  QString storeFailure;   // logged before the label when storing fails
  QString engineFailure;  // logged before the label when an engine call fails
  bool previous = true;   // the stored value before the switch
  std::function<QCoro::Task<bool>(bool)> setEngine;
  std::function<void(bool enabled, bool answer)> reportEngineAnswer;  // of the switch itself, not of the undo
  std::function<QCoro::Task<StoredPluginStates>(bool)> store;
};

// The engine first, then the state file; when storing fails the engine is set back to the stored value, so the
// two agree again.
QCoro::Task<bool> applySwitch(Switch change, bool enabled) {
  try {
    const bool accepted = co_await change.setEngine(enabled);
    // The callback is optional, and calling an empty std::function would throw, which the outer
    // handler would then log as an engine failure.
    if (change.reportEngineAnswer) change.reportEngineAnswer(enabled, accepted);
    // A refused switch stops before the store, so the state file keeps its old value just as the
    // engine does.
    if (!accepted) co_return false;
    // C++ does not allow co_await inside a catch handler, so the exception is kept here and the
    // engine is set back after the handler has ended.
    std::exception_ptr storeFailure;
    try {
      co_await change.store(enabled);
      co_return true;
    } catch (...) {
      storeFailure = std::current_exception();
    }
    // Example: a plugin stored as on is switched off, the engine accepts and the write throws;
    // this call turns it on again and the caller gets false. An exception from this call goes to
    // the outer handler.
    co_await change.setEngine(change.previous);
    AppLogger::error(change.storeFailure + change.label, storeFailure);
    co_return false;
  } catch (...) {
    AppLogger::error(change.engineFailure + change.label, std::current_exception());
  }
  co_return false;
}

// An error while reading the registration is passed on.
QCoro::Task<bool> setPluginEnabledWith(Parts parts, QString pluginId, bool enabled) {
  const std::optional<PluginRegistration> registration = co_await parts->library.loadRegistration(pluginId);
  if (!registration) co_return false;
  const QString name = registration->name();
  // Read before anything changes, because the undo needs the value from before the switch.
  const StoredPluginStates stored = co_await parts->states.load();
  Switch change{
      .label = name,
      .storeFailure = QStringLiteral("[PLUGIN] 保存插件状态失败: "),
      .engineFailure = QStringLiteral("[PLUGIN] pluginSetEnabled failed: "),
      .previous = stored.valueOrDefault(name).enabled,
      .setEngine = [parts, name](bool value) { return parts->client.pluginSetEnabled(name, value); },
      .reportEngineAnswer =
          [name](bool value, bool answer) {
            AppLogger::info(QStringLiteral("[PLUGIN] %1 %2: %3")
                                .arg(value ? QStringLiteral("启用") : QStringLiteral("停用"), outcome(answer), name));
          },
      .store = [parts, name](bool value) { return parts->states.setPluginEnabled(name, value); }};
  co_return co_await applySwitch(std::move(change), enabled);
}

// One of a plugin's skills or MCP servers, switched the same way; only the texts and the calls differ.
enum class PluginPart { skill, mcpServer };

// The part chooses the texts, the stored map and the engine call; the order and the undo are those
// of applySwitch. The failure lines name both levels, such as alpha/draft.
QCoro::Task<bool> setPluginPartEnabledWith(Parts parts, PluginPart part, QString pluginId, QString partName,
                                           bool enabled) {
  const std::optional<PluginRegistration> registration = co_await parts->library.loadRegistration(pluginId);
  if (!registration) co_return false;
  const QString name = registration->name();
  const StoredPluginStates stored = co_await parts->states.load();
  const StoredPluginState entry = stored.valueOrDefault(name);
  const bool skill = part == PluginPart::skill;
  // A part with no stored value counts as on, so a failed store sets it back to on. The empty
  // report callback means that a refused part switch returns false without a log line from here.
  Switch change{
      .label = name + u'/' + partName,
      .storeFailure = skill ? QStringLiteral("[PLUGIN] 保存技能状态失败: ")
                            : QStringLiteral("[PLUGIN] 保存 MCP 状态失败: "),
      .engineFailure = skill ? QStringLiteral("[PLUGIN] pluginSetSkillEnabled failed: ")
                             : QStringLiteral("[PLUGIN] pluginSetMcpServerEnabled failed: "),
      .previous = (skill ? entry.skillStates : entry.mcpServerStates).value(partName, true),
      .setEngine = [parts, skill, name, partName](bool value) {
        return skill ? parts->client.pluginSetSkillEnabled(name, partName, value)
                     : parts->client.pluginSetMcpServerEnabled(name, partName, value);
      },
      .reportEngineAnswer = nullptr,
      .store = [parts, skill, name, partName](bool value) {
        return skill ? parts->states.setSkillEnabled(name, partName, value)
                     : parts->states.setMcpServerEnabled(name, partName, value);
      }};
  co_return co_await applySwitch(std::move(change), enabled);
}

// Takes the engine name directly and needs no registration, so it also works after the plugin's
// folder has been deleted.
QCoro::Task<void> removePluginStateWith(Parts parts, QString engineName) {
  try {
    co_await parts->states.removePlugin(engineName);
  } catch (...) {
    AppLogger::error(QStringLiteral("[PLUGIN] 删除插件配置失败: ") + engineName, std::current_exception());
  }
}

// Running out of time surfaces as an exception, which both callers turn into an empty result. The
// limit applies to each call separately: a refresh that asks twice can wait up to 3000 ms for each
// list.
QCoro::Task<QList<BorvikPluginInfo>> listWithinLimit(Parts parts) {
  co_return co_await withTimeLimit(parts->clock, PluginHostService::kListAnswerLimit, parts->client.pluginList());
}

// The stored values laid over the engine's, by the engine's names.
QMap<QString, PluginComponentStates> effectiveStates(const StoredPluginStates& stored,
                                                     const QList<BorvikPluginInfo>& plugins) {
  QMap<QString, PluginComponentStates> effective;
  // The engine's list decides which plugins appear; a stored entry for a plugin it does not list
  // is passed over.
  for (const BorvikPluginInfo& plugin : plugins) {
    const QString name = plugin.name.trimmed();
    if (name.isEmpty()) continue;
    PluginComponentStates states{plugin.enabled, plugin.skillStates, plugin.mcpServerStates};
    if (const StoredPluginState* entry = stored.find(name)) {
      states.enabled = entry->enabled;
      // Inserting a map overwrites equal keys and keeps the others: engine values draft on and
      // notes on, with draft stored as off, give draft off and notes on.
      states.skillStates.insert(entry->skillStates);
      states.mcpServerStates.insert(entry->mcpServerStates);
    }
    effective.insert(name, states);
  }
  return effective;
}

void logComponentStatesFailure(const std::exception_ptr& failure) {
  AppLogger::warning(
      QStringLiteral("[PLUGIN] pluginList failed while reading component states: ") + errorText(failure), failure);
}

QCoro::Task<QMap<QString, PluginComponentStates>> loadPluginComponentStatesWith(Parts parts) {
  try {
    const StoredPluginStates stored = co_await parts->states.load();
    const QList<BorvikPluginInfo> plugins = co_await listWithinLimit(parts);
    co_return effectiveStates(stored, plugins);
  } catch (...) {
    logComponentStatesFailure(std::current_exception());
  }
  co_return QMap<QString, PluginComponentStates>();
}

// Trimmed like the keys in effectiveStates, so that the search for missing plugins and the final
// result use the same form of a name.
QSet<QString> listedNames(const QList<BorvikPluginInfo>& plugins) {
  QSet<QString> names;
  for (const BorvikPluginInfo& plugin : plugins) names.insert(plugin.name.trimmed());
  return names;
}

QCoro::Task<QMap<QString, PluginComponentStates>> refreshPluginComponentStatesWith(Parts parts) {
  QList<PluginRegistration> installed;
  try {
    installed = co_await parts->library.loadRegistrations();
  } catch (...) {
    // The page lists the library itself and passes that failure on; the engine's states are read all the same.
  }
  try {
    QList<BorvikPluginInfo> plugins = co_await listWithinLimit(parts);
    const QSet<QString> listed = listedNames(plugins);
    QList<PluginRegistration> missing;
    // The const view keeps the loop from detaching the Qt list, which would copy its elements if
    // they were shared. If the library could not be read the list is empty and nothing is added.
    for (const PluginRegistration& registration : std::as_const(installed)) {
      if (!listed.contains(registration.name())) missing << registration;
    }
    if (!missing.isEmpty()) {
      // Old version folders stay until the next start: the page lists the library while this runs.
      co_await addAll(parts, missing, SupersededVersions::keep);
      // The first answer was given before the additions, so a second one is needed to show the new
      // plugins with their parts.
      plugins = co_await listWithinLimit(parts);
    }
    const StoredPluginStates stored = co_await parts->states.load();
    QMap<QString, PluginComponentStates> effective = effectiveStates(stored, plugins);
    for (const PluginRegistration& registration : std::as_const(missing)) {
      const QString name = registration.name();
      // A plugin that was taken just now is already in the result with its real states and must
      // not be overwritten as switched off.
      if (effective.contains(name)) continue;
      const StoredPluginState entry = stored.valueOrDefault(name);
      // The stored plugin switch is ignored on purpose of display: an entry with enabled on and
      // draft off is shown as plugin off, draft off.
      effective.insert(name, PluginComponentStates{false, entry.skillStates, entry.mcpServerStates});
    }
    co_return effective;
  } catch (...) {
    logComponentStatesFailure(std::current_exception());
  }
  co_return QMap<QString, PluginComponentStates>();
}

}  // namespace
}  // namespace plugin_host

PluginHostService::PluginHostService(EngineClient& client, Clock& clock, QString baseDirectory, QObject* parent)
    : QObject(parent), parts_(std::make_shared<Parts>(client, clock, std::move(baseDirectory))) {}

PluginHostService::~PluginHostService() = default;

// The reference points into the shared Parts, so it must not be kept beyond the life of the
// service.
PluginStateRepository& PluginHostService::states() { return parts_->states; }

// Like the methods below, this is an ordinary function that returns the task: the coroutine
// receives its own copy of the shared pointer, and the service object is not used once the call
// has returned.
QCoro::Task<void> PluginHostService::registerInstalled() { return plugin_host::registerInstalledWith(parts_); }

QCoro::Task<bool> PluginHostService::registerPlugin(QString pluginId) {
  return plugin_host::registerPluginWith(parts_, std::move(pluginId));
}

QCoro::Task<bool> PluginHostService::unregisterPlugin(QString pluginId) {
  return plugin_host::unregisterPluginWith(parts_, std::move(pluginId));
}

QCoro::Task<bool> PluginHostService::setPluginEnabled(QString pluginId, bool enabled) {
  return plugin_host::setPluginEnabledWith(parts_, std::move(pluginId), enabled);
}

QCoro::Task<bool> PluginHostService::setPluginSkillEnabled(QString pluginId, QString skillName, bool enabled) {
  return plugin_host::setPluginPartEnabledWith(parts_, plugin_host::PluginPart::skill, std::move(pluginId),
                                             std::move(skillName), enabled);
}

QCoro::Task<bool> PluginHostService::setPluginMcpServerEnabled(QString pluginId, QString serverName, bool enabled) {
  return plugin_host::setPluginPartEnabledWith(parts_, plugin_host::PluginPart::mcpServer, std::move(pluginId),
                                             std::move(serverName), enabled);
}

QCoro::Task<void> PluginHostService::removePluginState(QString engineName) {
  return plugin_host::removePluginStateWith(parts_, std::move(engineName));
}

QCoro::Task<QMap<QString, PluginComponentStates>> PluginHostService::loadPluginComponentStates() {
  return plugin_host::loadPluginComponentStatesWith(parts_);
}

QCoro::Task<QMap<QString, PluginComponentStates>> PluginHostService::refreshPluginComponentStates() {
  return plugin_host::refreshPluginComponentStatesWith(parts_);
}

}  // namespace dorvane
