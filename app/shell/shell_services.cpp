/*
 * Builds the shell's service graph over the backend and the window, then offers the exit work as
 * callbacks. The constructor makes each service after the ones it takes by reference, ending with
 * AppLifecycle and AppStartup, which tie the others together. The members are declared in that
 * same order, so destruction runs backwards and a service goes before those it refers to. A new
 * service has to take the matching place in both the class and the constructor.
 */
#include "shell/shell_services.h"

#include "backend/backend_services.h"
#include "backend/local_paths.h"
#include "backend/tracking_service.h"

namespace dorvane {
namespace {

// Awaits the engine's call and drops any result, which gives the exit step the plain Task<void> it
// needs. The engine is held by reference and must live until the task ends.
QCoro::Task<void> stopAllSessions(EngineClient& engine) { co_await engine.sessionStopAll(); }

}  // namespace

// `options` is a copy, so filling in its clock and environment below does not touch the caller's.
// The backend, the window and any given web view registry are only referred to and must outlive
// this object.
ShellServices::ShellServices(Options options)
    : backend_(options.backend),
      baseDir_(resolveBorvikBaseDir(options.environment)),
      webViews_(options.webViews ? *options.webViews : EmbeddedWebViewRegistry::instance()) {
  Clock& clock = backend_.clock();
  // Set before the client is built from these options; a clock the caller put there is
  // overwritten.
  options.engine.clock = &clock;
  engine_ = std::make_unique<BorvikClient>(options.engine);
  modelConfig_ = std::make_unique<BorvikModelConfig>(*engine_, backend_.preferences(), backend_.env().apiBaseUrl(),
                                                     backend_.tracking());
  // The callback reaches modelConfig_ through `this` when it is called, so this object must stay
  // at its address and modelConfig_ must still exist then.
  thinkingLevels_ = std::make_unique<ModelThinkingLevelsNotifier>(backend_.preferences(), backend_.tracking(),
                                                                  [this] { return modelConfig_->refresh(); });
  pellanRuntime_ = std::make_unique<PellanRuntime>(clock);
  // The fault callbacks below capture this reference, not `this`. The service belongs to the
  // backend, which outlives them.
  TrackingService& tracking = backend_.tracking();
  pellanWorkspaces_ = std::make_unique<PellanWorkspaceManager>(PellanWorkspaceManager::Services{
      .runtime = *pellanRuntime_,
      .clock = clock,
      .apiBaseUrl = backend_.env().apiBaseUrl(),
      .reportFault = [&tracking](const QString& level, const QString& message, const QString& title) {
        tracking.trackSystemException(level, message, title);
      }});
  // This service and the next three are lent to McpService as raw pointers. They are made before
  // mcp_ and declared before it, so they are also destroyed after it.
  uploadFile_ = std::make_unique<UploadFileService>(backend_.request(), &tracking);
  searchWorkspace_ = std::make_unique<SearchWorkspaceService>(*pellanWorkspaces_);
  knowledgeStatus_ = std::make_unique<GetWorkspaceKnowledgeStatusService>(*pellanWorkspaces_);
  nodeRepl_ = std::make_unique<NodeReplService>(
      NodeReplOptions{.clock = &clock, .environment = options.environment, .baseDir = baseDir_});
  // The order "tools/list" shows and calls look them up in.
  mcp_ = std::make_unique<McpService>(
      *engine_,
      std::vector<McpTool*>{uploadFile_.get(), searchWorkspace_.get(), knowledgeStatus_.get(), nodeRepl_.get()},
      &tracking);
  mcp_->setRemoteRegistration(std::make_unique<RemoteMcpRegistration>(RemoteMcpRegistration::Services{
      .clock = clock,
      .preferences = backend_.preferences(),
      .deviceId = backend_.trackingDeviceId(),
      .tracking = tracking,
      .apiBaseUrl = backend_.env().apiBaseUrl(),
      .clientVersion = backend_.clientVersion()}));
  // Unlike the workspace manager's fault callback, this one also passes the original exception on
  // to tracking.
  cases_ = std::make_unique<CasesRepository>(CasesRepository::Options{
      .baseDir = baseDir_,
      .preferences = backend_.preferences(),
      .clock = clock,
      .reportException = [&tracking](QString level, QString message, QString type, std::exception_ptr cause) {
        tracking.trackSystemException(level, message, type, std::nullopt, cause);
      }});
  // Made before the notifier, which takes both the repository and these holders by reference.
  caseHolders_ = std::make_unique<CaseHolders>();
  casesNotifier_ = std::make_unique<CasesNotifier>(*cases_, *caseHolders_, clock);
  skills_ = std::make_unique<SkillHostService>(*engine_, clock, baseDir_);
  plugins_ = std::make_unique<PluginHostService>(*engine_, clock, baseDir_);
  // Both must be set before the service below is built from these options. They replace the
  // caller's values, so the bootstrap shares the backend's clock and the environment that gave
  // baseDir_.
  options.runtimes.clock = &clock;
  options.runtimes.environment = options.environment;
  runtimes_ = std::make_unique<RuntimeBootstrapService>(baseDir_, options.runtimes);
  windowMode_ = std::make_unique<WindowModeService>(options.window, backend_.preferences(), clock, webViews_);
  navigation_ = std::make_unique<NavigationState>();
  automationRunningTasks_ = std::make_unique<AutomationRunningTasks>();
  channel_ = std::make_unique<LifecycleChannel>();
  errorTracking_ = std::make_unique<GlobalErrorTracking>(backend_.tracking());
  // exitSteps() is called while this constructor is still running. That works because it only
  // builds callbacks, and the members they use have been created by this point.
  lifecycle_ = std::make_unique<AppLifecycle>(
      AppLifecycle::Services{*channel_, clock, backend_.tracking(), *windowMode_, webViews_, exitSteps()});
  // Comes last because it takes references to services made all through this constructor.
  startup_ = std::make_unique<AppStartup>(
      AppStartup::Services{*errorTracking_, backend_.preferencesStack(), backend_.tracking(), *engine_, *modelConfig_,
                           *skills_, *mcp_, *plugins_, *nodeRepl_, *runtimes_, *windowMode_, *casesNotifier_},
      options.environment);
}

// Members go in reverse order of declaration, from startup_ back to engine_, so the services that
// use the engine are gone before it.
ShellServices::~ShellServices() = default;

// Every call returns a fresh set of callbacks and starts nothing. They capture `this` and look the
// services up when run, so they must not be run after this object is destroyed. The assignments go
// by field name, so their order here does not decide the order in which the steps run.
ExitSteps ShellServices::exitSteps() {
  ExitSteps steps;
  steps.flushTracking = [this] { return backend_.tracking().flush(); };
  steps.stopAllSessions = [this] { return stopAllSessions(*engine_); };
  steps.stopMcp = [this] { return mcp_->stop(); };
  // Stopping the workspaces' clients and disposing of the runtime they refer to are separate
  // steps, so whoever runs them can finish the first before starting the second.
  steps.stopKnowledgeIndexClients = [this] { return pellanWorkspaces_->stopAll(); };
  steps.disposeKnowledgeIndex = [this] { return pellanRuntime_->dispose(); };
  steps.shutdownEngine = [this] { return engine_->shutdown(); };
  steps.closeCases = [this] { return cases_->close(); };
  steps.saveWindowState = [this] { return windowMode_->saveCurrentState(); };
  steps.drainPreferences = [this] { return backend_.preferencesStack().drain(); };
  return steps;
}

}  // namespace dorvane
