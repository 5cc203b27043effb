#pragma once

// What the application prepares before its first screen: the error hooks, healthy preferences, the first load of
// the cases (not waited for; a failed load leaves the case list failed, read as no cases), the engine with
// its database, the model configuration, the installed skills, the local MCP server, the hand-over of the
// managed runtimes when they are already installed, and the window's limits. Start-up never stops on a failure
// of the engine, the MCP server or the runtimes: each is logged, tracked and skipped. Its answer, whether both
// managed runtimes are ready, tells the root whether to show the bootstrap view.
#include <QProcessEnvironment>
#include <QString>

#include <qcoro/qcorotask.h>

#include "shell/runtime/runtime_bootstrap_service.h"

namespace dorvane {

class BorvikClient;
class BorvikModelConfig;
class CasesNotifier;
class EngineClient;
class GlobalErrorTracking;
class McpService;
class NodeReplService;
class PluginHostService;
class PreferencesStack;
class SkillHostService;
class TrackingService;
class WindowModeService;

// The application's base directory, also the engine's: <home>/.vellomir, or ".vellomir" (relative to the working
// directory) with a warning when no home directory is known.
QString resolveStartupBaseDir(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// Hands the engine the four runtime selections (a system one only when detected), gives the Node REPL tool its
// node and registers the installed plugins. Never throws: failures are logged and tracked.
QCoro::Task<void> applyRuntimeConfiguration(EngineClient& engine, NodeReplService& nodeRepl, PluginHostService& plugins,
                                            TrackingService& tracking, RuntimeBootstrapResult result);

class AppStartup {
 public:
  struct Services {
    GlobalErrorTracking& errorTracking;
    PreferencesStack& preferences;
    TrackingService& tracking;
    BorvikClient& engine;
    BorvikModelConfig& modelConfig;
    SkillHostService& skills;
    McpService& mcp;
    PluginHostService& plugins;
    NodeReplService& nodeRepl;
    RuntimeBootstrapService& runtimes;
    WindowModeService& window;
    CasesNotifier& cases;
  };

  explicit AppStartup(Services services, QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());

  // The steps in order, each waiting for the one before; true when both managed runtimes were ready (and
  // handed over). Only a failure outside the guarded engine and runtime steps reaches the caller.
  QCoro::Task<bool> run();
  QCoro::Task<void> startMcpServices();

 private:
  QCoro::Task<void> startEngine();
  QCoro::Task<bool> checkRuntimesSilently();

  Services services_;
  QProcessEnvironment environment_;
};

}  // namespace dorvane
