#pragma once

// The shell's services put together in the order they depend on each other, over the backend services and the
// main window's port, as the application root makes them once (tests make their own). Everything runs on the
// GUI thread; destroy it only after the exit sequence or when nothing of it is still running.
#include <memory>

#include <QProcessEnvironment>

#include "cases/case_holders.h"
#include "cases/cases_notifier.h"
#include "cases/cases_repository.h"
#include "cases/knowledge/get_workspace_knowledge_status_service.h"
#include "cases/knowledge/pellan_runtime.h"
#include "cases/knowledge/pellan_workspace_manager.h"
#include "cases/knowledge/search_workspace_service.h"
#include "cases/mcp/mcp_service.h"
#include "cases/mcp/node_repl_service.h"
#include "cases/mcp/upload_file_service.h"
#include "automation/tasks/automation_running_tasks.h"
#include "engine_client/borvik_client.h"
#include "shell/lifecycle/app_lifecycle.h"
#include "shell/lifecycle/app_startup.h"
#include "account/web/embedded_web_view_registry.h"
#include "shell/engine_control/borvik_model_config.h"
#include "shell/lifecycle/global_error_tracking.h"
#include "shell/lifecycle/lifecycle_channel.h"
#include "shell/engine_control/model_thinking_levels.h"
#include "navigation/navigation_state.h"
#include "shell/runtime/runtime_bootstrap_service.h"
#include "shell/lifecycle/window_mode_service.h"
#include "skills/host/plugin_host_service.h"
#include "skills/host/skill_host_service.h"

namespace dorvane {

class BackendServices;
class WindowPort;

class ShellServices {
 public:
  struct Options {
    BackendServices& backend;
    WindowPort& window;
    // The process's environment: where the home directory (and so the base directory) is, and the tools the
    // runtime bootstrap runs.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    BorvikClientOptions engine = {};           // its clock is the backend's
    RuntimeBootstrapOptions runtimes = {};     // its clock and environment are the ones above
    EmbeddedWebViewRegistry* webViews = nullptr;  // null: the process's registry
  };

  explicit ShellServices(Options options);
  ~ShellServices();

  const QString& baseDir() const { return baseDir_; }
  BorvikClient& engine() { return *engine_; }
  BorvikModelConfig& modelConfig() { return *modelConfig_; }
  ModelThinkingLevelsNotifier& thinkingLevels() { return *thinkingLevels_; }
  McpService& mcp() { return *mcp_; }
  PellanRuntime& pellanRuntime() { return *pellanRuntime_; }
  PellanWorkspaceManager& pellanWorkspaces() { return *pellanWorkspaces_; }
  CasesRepository& cases() { return *cases_; }
  CaseHolders& caseHolders() { return *caseHolders_; }
  CasesNotifier& casesNotifier() { return *casesNotifier_; }
  SkillHostService& skills() { return *skills_; }
  PluginHostService& plugins() { return *plugins_; }
  NodeReplService& nodeRepl() { return *nodeRepl_; }
  RuntimeBootstrapService& runtimes() { return *runtimes_; }
  EmbeddedWebViewRegistry& webViews() { return webViews_; }
  WindowModeService& windowMode() { return *windowMode_; }
  NavigationState& navigation() { return *navigation_; }
  // The automation runs in progress, kept across rebuilds of the tasks page (and of the main screen).
  AutomationRunningTasks& automationRunningTasks() { return *automationRunningTasks_; }
  LifecycleChannel& channel() { return *channel_; }
  GlobalErrorTracking& errorTracking() { return *errorTracking_; }
  AppLifecycle& lifecycle() { return *lifecycle_; }
  AppStartup& startup() { return *startup_; }

  // The exit steps over these services (the chat's flushes join later through AppLifecycle::exitSteps()).
  ExitSteps exitSteps();

 private:
  BackendServices& backend_;
  QString baseDir_;
  std::unique_ptr<BorvikClient> engine_;
  std::unique_ptr<BorvikModelConfig> modelConfig_;
  std::unique_ptr<ModelThinkingLevelsNotifier> thinkingLevels_;
  // The local MCP server's tools, before the server that calls them.
  std::unique_ptr<PellanRuntime> pellanRuntime_;
  std::unique_ptr<PellanWorkspaceManager> pellanWorkspaces_;
  std::unique_ptr<UploadFileService> uploadFile_;
  std::unique_ptr<SearchWorkspaceService> searchWorkspace_;
  std::unique_ptr<GetWorkspaceKnowledgeStatusService> knowledgeStatus_;
  std::unique_ptr<NodeReplService> nodeRepl_;
  std::unique_ptr<McpService> mcp_;
  std::unique_ptr<CasesRepository> cases_;
  std::unique_ptr<CaseHolders> caseHolders_;
  std::unique_ptr<CasesNotifier> casesNotifier_;
  std::unique_ptr<SkillHostService> skills_;
  std::unique_ptr<PluginHostService> plugins_;
  std::unique_ptr<RuntimeBootstrapService> runtimes_;
  EmbeddedWebViewRegistry& webViews_;
  std::unique_ptr<WindowModeService> windowMode_;
  std::unique_ptr<NavigationState> navigation_;
  std::unique_ptr<AutomationRunningTasks> automationRunningTasks_;
  std::unique_ptr<LifecycleChannel> channel_;
  std::unique_ptr<GlobalErrorTracking> errorTracking_;
  std::unique_ptr<AppLifecycle> lifecycle_;
  std::unique_ptr<AppStartup> startup_;
};

}  // namespace dorvane
