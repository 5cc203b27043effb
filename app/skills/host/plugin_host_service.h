#pragma once

// The bridge between the plugin library on disk, plugins_state.json and the engine, which keeps plugins in memory
// only: start-up registers every installed plugin and re-applies its stored states; the plugin store registers or
// unregisters one plugin around an install, update or uninstall, switches a plugin and its skills and MCP servers
// (engine first, then the state file, the engine set back when storing fails), forgets a plugin's stored states
// and reads the effective states for display. Callers name a plugin by its folder name (the plugin id); the
// engine and the state file by its engine name (PluginRegistration::name). The operations answer false and log
// the reason instead of throwing, except where a comment says an error is passed on.
#include <chrono>
#include <memory>

#include <QMap>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

namespace dorvane {

class Clock;
class EngineClient;
class PluginStateRepository;

// The effective states of one plugin, for display.
struct PluginComponentStates {
  bool enabled = true;
  QMap<QString, bool> skillStates;      // skill name -> enabled
  QMap<QString, bool> mcpServerStates;  // MCP server name -> enabled

  bool operator==(const PluginComponentStates&) const = default;
};

class PluginHostService : public QObject {
  Q_OBJECT

 public:
  // How long the engine's plugin list is waited for; a later answer is dropped.
  static constexpr std::chrono::milliseconds kListAnswerLimit{3000};

  // `baseDirectory` holds plugins_state.json; its one write chain lives here. `clock` times the list wait.
  PluginHostService(EngineClient& client, Clock& clock, QString baseDirectory, QObject* parent = nullptr);
  ~PluginHostService() override;

  // The stored plugin states (the one repository of the application).
  PluginStateRepository& states();

  // Adds every installed plugin (newest first), cleans the superseded versions of each one the engine took, then
  // applies the stored states to those. A failure to list the installed plugins is passed on.
  QCoro::Task<void> registerInstalled();
  // After an install or update: true when the engine added the plugin and its stored state was applied (its
  // superseded versions are then removed).
  QCoro::Task<bool> registerPlugin(QString pluginId);
  // Before an update or uninstall: the engine's answer to the removal; false when not installed or on failure.
  QCoro::Task<bool> unregisterPlugin(QString pluginId);
  // The three switches: true when the engine accepted and the state was stored; an error while reading the
  // plugin's registration is passed on.
  QCoro::Task<bool> setPluginEnabled(QString pluginId, bool enabled);
  QCoro::Task<bool> setPluginSkillEnabled(QString pluginId, QString skillName, bool enabled);
  QCoro::Task<bool> setPluginMcpServerEnabled(QString pluginId, QString serverName, bool enabled);
  // Forgets the stored states of the plugin with this engine name; never fails (failures are logged).
  QCoro::Task<void> removePluginState(QString engineName);
  // Engine name -> effective states (stored values laid over the engine's); empty on failure or when the
  // engine's list does not come within the limit.
  QCoro::Task<QMap<QString, PluginComponentStates>> loadPluginComponentStates();
  // What the plugin centre shows on every load and refresh: first the installed plugins the engine does not list
  // (a folder put into the library while the program runs) are added as at start, with their stored states; then
  // the effective states, in which an installed plugin the engine still lacks (it refused the manifest) is
  // switched off, since nothing of it runs. Superseded version folders are left for the next start. Empty as
  // loadPluginComponentStates is.
  QCoro::Task<QMap<QString, PluginComponentStates>> refreshPluginComponentStates();

  // What the operations work with (defined beside them), shared with every operation still running, so that a
  // pending engine answer never reaches a destroyed service.
  struct Parts;

 private:
  std::shared_ptr<Parts> parts_;
};

}  // namespace dorvane
