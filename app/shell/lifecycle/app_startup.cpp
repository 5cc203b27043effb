/*
 * Drives start-up as one chain of awaited steps: preferences, then the engine with its model
 * configuration, skills and MCP server, then the runtime check, and the window last. Only the
 * loading of the cases is detached and overlaps the rest. The engine and runtime steps catch their
 * own exceptions and turn them into a log line and a tracked event, so the steps after them still
 * run. Runtimes are handed to the engine only when the quick check finds them ready.
 */
#include "shell/lifecycle/app_startup.h"

#include "backend/app_logger.h"
#include "backend/local_paths.h"
#include "backend/preferences_stack.h"
#include "backend/tracking_service.h"
#include "cases/cases_notifier.h"
#include "cases/mcp/mcp_service.h"
#include "cases/mcp/node_repl_service.h"
#include "common/uncaught_errors.h"
#include "engine_client/borvik_client.h"
#include "shell/engine_control/borvik_model_config.h"
#include "shell/engine_control/engine_model_config.h"
#include "shell/lifecycle/global_error_tracking.h"
#include "shell/lifecycle/window_mode_service.h"
#include "skills/host/plugin_host_service.h"
#include "skills/host/skill_host_service.h"

namespace dorvane {
namespace {

const QString kEngineStartFailure = QStringLiteral("Borvik SDK初始化失败");
const QString kRuntimeFailure = QStringLiteral("Borvik运行环境注入失败");

// The number the engine's setters take for the source: 0 for a managed runtime, 1 for any other
// source.
int runtimeType(const RuntimeBootstrapBinarySelection& selection) {
  return selection.source == RuntimeSource::managed ? 0 : 1;
}

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// The first load of the cases; its failure stays in the case holders for the views and is logged here.
QCoro::Task<void> loadStoredCasesAtStart(CasesNotifier& cases) {
  // Keeps the exception alive past its handler, so that it can be logged after the try block.
  std::exception_ptr failure;
  try {
    auto loading = cases.build();
    co_await loading;
    // Success has to leave here; falling through would log a failure with a null exception.
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  AppLogger::warning(QStringLiteral("加载案件列表失败: ") + errorText(failure), failure);
}

// The installed skills before the local MCP server. A failure to list the library goes to the global error
// handling, and start-up goes on without the skills.
QCoro::Task<void> registerInstalledSkills(SkillHostService& skills) {
  try {
    co_await skills.registerInstalled();
  } catch (...) {
    UncaughtErrors::report(std::current_exception());
  }
}

}  // namespace

// The exact relative name ".vellomir" is read as the sign that no home directory was found. The
// whole string is compared, so an absolute path such as /home/u/.vellomir does not match. The
// value is returned unchanged either way; only the warning differs.
QString resolveStartupBaseDir(const QProcessEnvironment& environment) {
  const QString baseDir = resolveBorvikBaseDir(environment);
  if (baseDir == QLatin1String(".vellomir")) {
    AppLogger::warning(QStringLiteral("无法解析用户目录，Borvik baseDir 将使用默认值"));
  }
  return baseDir;
}

// `result` is taken by value so that the coroutine owns it: `python`, `node` and `system` below
// are references into it and are used across several waits. The services are plain references and
// must outlive the task.
QCoro::Task<void> applyRuntimeConfiguration(EngineClient& engine, NodeReplService& nodeRepl, PluginHostService& plugins,
                                            TrackingService& tracking, RuntimeBootstrapResult result) {
  std::exception_ptr failure;
  try {
    const RuntimeBootstrapBinarySelection& python = result.managedPython;
    const RuntimeBootstrapBinarySelection& node = result.managedNode;
    // A false answer does not stop the sequence. Every selection is still offered to the engine,
    // and the four answers are judged together below.
    const bool managedPython = co_await engine.setPythonBinary(runtimeType(python), python.version, python.executablePath);
    const bool managedNode =
        co_await engine.setNodeBinary(runtimeType(node), node.version, node.executablePath, node.installPath);
    // Starts as true so that a system runtime that was not detected counts as no failure: with
    // both managed ones accepted and no system ones, the success line is logged.
    bool systemPython = true;
    if (const auto& system = result.systemPython) {
      systemPython = co_await engine.setPythonBinary(runtimeType(*system), system->version, system->executablePath);
    }
    bool systemNode = true;
    if (const auto& system = result.systemNode) {
      systemNode =
          co_await engine.setNodeBinary(runtimeType(*system), system->version, system->executablePath, system->installPath);
    }
    if (managedPython && managedNode && systemPython && systemNode) {
      AppLogger::info(QStringLiteral("Borvik runtime 注入成功（managed + system）"));
    } else {
      AppLogger::warning(QStringLiteral("Borvik runtime 注入未完全成功（managed + system）"));
      // The message names all four answers, so one refusal can be told apart, for example
      // "managedPython=true, managedNode=true, systemPython=true, systemNode=false".
      tracking.trackSystemException(QString::fromUtf8(kErrorLevelError),
                                    QStringLiteral("managedPython=%1, managedNode=%2, systemPython=%3, systemNode=%4")
                                        .arg(flag(managedPython), flag(managedNode), flag(systemPython), flag(systemNode)),
                                    kRuntimeFailure);
    }
    // Reached even when the engine refused a runtime, but not when one of the calls above threw:
    // then neither the REPL's node nor the plugins are set up.
    nodeRepl.setNodeExecutable(node.executablePath);
    co_await plugins.registerInstalled();
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  const QString text = errorText(failure);
  AppLogger::error(QStringLiteral("Borvik runtime 配置失败: ") + text, failure);
  tracking.trackSystemException(QString::fromUtf8(kErrorLevelError), text, kRuntimeFailure, std::nullopt, failure);
}

// Services holds references only, so what it names must outlive this object and its running
// coroutines.
AppStartup::AppStartup(Services services, QProcessEnvironment environment)
    : services_(services), environment_(std::move(environment)) {}

QCoro::Task<bool> AppStartup::run() {
  // Comes first because later steps rely on the reporter it sets: registerInstalledSkills, for
  // one, passes its failure to UncaughtErrors.
  services_.errorTracking.install();
  // Not guarded here: an exception from this step leaves run(), and neither the engine nor the
  // window is set up.
  co_await services_.preferences.ensureHealthy();
  // Not awaited, so a slow load holds up nothing below; the task catches and logs its own failure.
  startDetached(loadStoredCasesAtStart(services_.cases));
  co_await startEngine();
  const bool runtimeReady = co_await checkRuntimesSilently();
  services_.window.initialize();
  co_return runtimeReady;
}

// A false answer from the engine and an exception are both tracked as fatal, and both return
// normally to run(). After either, the remaining steps of this method are skipped.
QCoro::Task<void> AppStartup::startEngine() {
  std::exception_ptr failure;
  try {
    AppLogger::info(QStringLiteral("初始化 Borvik SDK..."));
    const QString baseDir = resolveStartupBaseDir(environment_);
    // The database lies inside the base directory: /home/u/.vellomir gives
    // /home/u/.vellomir/vellomir.db.
    const QString database = baseDir + QStringLiteral("/vellomir.db");
    const bool started = co_await services_.engine.initialize(baseDir, database);
    if (!started) {
      AppLogger::error(QStringLiteral("Borvik SDK 初始化失败"));
      services_.tracking.trackSystemException(QString::fromUtf8(kErrorLevelFatal),
                                              QStringLiteral("BorvikClient.initialize 返回 false"), kEngineStartFailure);
      co_return;
    }
    AppLogger::info(QStringLiteral("Borvik SDK 初始化成功"));
    // A false answer is not treated as a failure and the next steps follow; an exception goes to
    // the handler below and skips them.
    if (co_await services_.modelConfig.applyAtStartup()) {
      AppLogger::info(QStringLiteral("Borvik 模型配置应用成功"));
    } else {
      AppLogger::info(QStringLiteral("Borvik 模型配置暂未应用（可能尚未登录），稍后将自动重试"));
    }
    co_await registerInstalledSkills(services_.skills);
    co_await startMcpServices();
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  const QString text = errorText(failure);
  AppLogger::error(QStringLiteral("Borvik SDK 初始化异常: ") + text, failure);
  services_.tracking.trackSystemException(QString::fromUtf8(kErrorLevelFatal), text, kEngineStartFailure, std::nullopt,
                                          failure);
}

// `ready` lives outside the try block because it is also returned after a failure; if the quick
// check itself throws, it is still false. When the check says no, nothing is bootstrapped here and
// the answer is false.
QCoro::Task<bool> AppStartup::checkRuntimesSilently() {
  bool ready = false;
  std::exception_ptr failure;
  try {
    ready = co_await services_.runtimes.quickCheckManagedReady();
    if (ready) {
      const RuntimeBootstrapService::ProgressCallback ignore;
      const RuntimeBootstrapResult result = co_await services_.runtimes.bootstrap(ignore);
      co_await applyRuntimeConfiguration(services_.engine, services_.nodeRepl, services_.plugins, services_.tracking,
                                         result);
    }
    co_return ready;
  } catch (...) {
    failure = std::current_exception();
  }
  const QString text = errorText(failure);
  AppLogger::warning(QStringLiteral("启动时静默运行环境检查失败: ") + text, failure);
  services_.tracking.trackSystemException(QString::fromUtf8(kErrorLevelWarning), text,
                                          QStringLiteral("运行环境初始化失败"), std::nullopt, failure);
  co_return ready;
}

// Has its own guard so that an exception does not reach startEngine's handler, which would track
// it as a fatal failure of the engine.
QCoro::Task<void> AppStartup::startMcpServices() {
  std::exception_ptr failure;
  try {
    if (co_await services_.mcp.startAndRegister(services_.engine)) {
      AppLogger::info(QStringLiteral("[MCP] vellomir-mcp registered"));
    } else {
      AppLogger::warning(QStringLiteral("[MCP] vellomir-mcp registration failed"));
    }
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  AppLogger::error(QStringLiteral("[MCP] failed to start MCP services: ") + errorText(failure), failure);
}

}  // namespace dorvane
