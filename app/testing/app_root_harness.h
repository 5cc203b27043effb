/*
 * Builds an AppRoot whose collaborators are fakes or recorded callbacks. A test sets the switches,
 * gates and stored login, calls makeRoot(), and then reads what the root did from the public
 * lists. The callbacks made in services() write to those lists through the harness, which
 * therefore has to outlive the root and stay at one address. The fakes outlast a root, so a test
 * can replace the root and see how the next one starts from what was left behind.
 */
#pragma once

// The application root over fakes, for its tests and its window's: the backend, the token service, the engine's
// stop calls and the session steps it drives are recorded in `steps`; the lifecycle is the real one over a
// recording host end (`hostCalls`) and two recorded exit steps (`exitSteps`); the tray is a fake platform's.
#include <memory>

#include <QSet>
#include <QStringList>

#include "common/fake_frame_scheduler.h"
#include "common/fake_window_port.h"
#include "common/message_bar_service.h"
#include "shell/lifecycle/app_lifecycle.h"
#include "shell/app_root.h"
#include "shell/lifecycle/app_tray_service.h"
#include "account/web/embedded_web_view_registry.h"
#include "shell/lifecycle/lifecycle_channel.h"
#include "shell/lifecycle/window_mode_service.h"
#include "testing/backend_harness.h"
#include "testing/fake_backend.h"
#include "testing/fake_engine_control.h"
#include "testing/fake_event_tracker.h"
#include "testing/fake_model_token_service.h"
#include "testing/fake_preferences.h"
#include "testing/fake_tray_platform.h"
#include "testing/fake_update_service.h"
#include "testing/main_screen_harness.h"
#include "testing/recording_app_log.h"
#include "testing/task_gate.h"
#include "testing/task_runner.h"

namespace dorvane::testing {

using namespace std::chrono_literals;

class AppRootHarness {
 public:
  // Runs after all members exist, so the window service and the lifecycle are already built from
  // the backend harness when it starts.
  AppRootHarness() : harness({.apiBaseUrl = QStringLiteral("http://127.0.0.1:9/lawyer/")}) {
    harness.start();
    channel.setHostHandler([this](QString method, QVariantList) -> QCoro::Task<QVariant> {
      // Recorded before the check, so a call the host refuses still shows up in the list.
      hostCalls << method;
      if (method != "exitApp" && method != "forceRedraw") throw MethodCallError::notImplemented(method);
      co_return QVariant();
    });
  }
  // A new root over the same fakes (the one before goes first).
  void makeRoot() {
    // Assigning the new root directly would construct it while the old one still lived, leaving
    // two roots on the same fakes for a moment.
    root.reset();
    root = std::make_unique<AppRoot>(services(), QStringLiteral("1.0.0"));
    root->setFrameScheduler(&frames);
    // Connected after construction, so a home change signalled inside the constructor is not
    // recorded. The list is not cleared for a new root and carries on from the one before.
    QObject::connect(root.get(), &AppRoot::homeChanged, [this] { homes.append(root->home()); });
  }

  // Each call builds fresh callbacks over the same members. The callbacks read the switches when
  // they run, so a test can still change them after the root is made.
  AppRoot::Services services() {
    AppRoot::SessionSteps session;
    session.startup = [this]() -> QCoro::Task<bool> {
      // Noted before the gate, so a test can see that startup has begun while it is held there.
      // The result is read after the gate and can be changed until then.
      steps << "startup";
      co_await startupGate.pass();
      co_return runtimesReady;
    };
    session.bootstrap = [this](RuntimeBootstrapService::ProgressCallback onProgress)
        -> QCoro::Task<RuntimeBootstrapResult> {
      steps << "bootstrap";
      // Reported before the gate, which lets a test examine the download state, with Python at one
      // half and Node at zero, for as long as the gate is closed.
      onProgress({.stage = RuntimeStage::downloading, .pythonProgress = 0.5, .nodeProgress = 0.0, .error = {}});
      co_await bootstrapGate.pass();
      // Looked up once the gate opens; a null pointer means that the bootstrap succeeds.
      if (bootstrapFailure) std::rethrow_exception(bootstrapFailure);
      co_return RuntimeBootstrapResult{};
    };
    session.applyRuntimes = [this](RuntimeBootstrapResult) { return record("applyRuntimes"); };
    session.firstModelPush = [this]() -> QCoro::Task<bool> {
      steps << "firstModelPush";
      co_return true;
    };
    session.refreshModelConfig = [this]() -> QCoro::Task<bool> {
      steps << "refreshModelConfig";
      // Only this refresh follows the switch; the first push above reports success regardless of
      // it.
      co_return pushAccepted;
    };
    session.reloadThinkingLevels = [this] { return record("reloadThinkingLevels"); };
    session.startAutomation = [this] { return record("startAutomation"); };
    session.refreshKnowledgeIndex = [this] { return record("refreshKnowledgeIndex"); };
    session.deactivateKnowledgeIndex = [this] { return record("deactivateKnowledgeIndex"); };
    session.releaseKnowledgeIndex = [this] { return record("releaseKnowledgeIndex"); };
    // The user id is part of the recorded name, so making this step fail for user "7" takes the
    // entry "registerRemoteMcp 7" in `failing`.
    session.registerRemoteMcp = [this](QString userId) { return record("registerRemoteMcp " + userId); };
    // A plain callback that does not go through record(), so an entry in `failing` has no effect
    // on it.
    session.resetRemoteMcp = [this] { steps << "resetRemoteMcp"; };
    session.raiseInputDraftFlush = [this] { steps << "raiseInputDraftFlush"; };
    session.flushAndDetachDrafts = [this] { return record("flushAndDetachDrafts"); };
    session.clearChatActivity = [this] { steps << "clearChatActivity"; };
    session.clearSessionSummaries = [this] { return record("clearSessionSummaries"); };
    return {.backend = backend,
            .tracker = tracker,
            .log = log,
            .preferences = preferences,
            .tokens = tokens,
            .engine = engine,
            .updates = updates,
            .clock = harness.clock,
            .lifecycle = lifecycle,
            .session = std::move(session),
            .tray = &tray,
            .openUrl = [](QUrl) -> QCoro::Task<bool> { co_return true; },
            .showMessage =
                [this](const QString& text, std::chrono::milliseconds duration) {
                  messages.append({text, duration});
                  if (messageBar) messageBar->show(text, duration);
                },
            .hideMessage =
                [this] {
                  // Hides go into the same list as shown texts, under this marker and with no
                  // duration, so their order relative to the messages can be checked.
                  messages.append({QStringLiteral("(hide)"), 0ms});
                  if (messageBar) messageBar->hideCurrent();
                },
            .closeOverlays = [this] { ++overlayCloses; },
            .makeMainScreen = [this](const AppRoot::MainScreenContext& context) { return mainScreen.build(context); }};
  }
  // The name is taken by value because it lives in the coroutine's frame. The step is noted before
  // the failure is thrown, so a failed step appears in `steps` too, and the exception reaches
  // whoever awaits the task.
  QCoro::Task<void> record(QString name) {
    steps << name;
    if (failing.contains(name)) throw std::runtime_error(name.toStdString() + " broke");
    co_return;
  }

  // A login stored by an earlier run.
  void storeLogin(const QString& userInfo = QStringLiteral(R"({"code":"10000","data":{"userId":7,"member":false}})")) {
    auto& v = preferences.values;
    v.insert("user_storage_version", "202606221024");
    v.insert("is_logged_in", true);
    v.insert("token", "login-token");
    v.insert("token_type", "Bearer");
    v.insert("user_info", userInfo);
  }

  // Declared first because the initializers of the window service and the lifecycle take its
  // services and clock. Members are built in declaration order, so moving it down would hand them
  // an object not yet constructed.
  BackendHarness harness;
  FakeWindowPort port;
  EmbeddedWebViewRegistry views;
  WindowModeService window{port, harness.services->preferences(), harness.clock, views};
  LifecycleChannel channel;
  QStringList hostCalls;
  QStringList exitSteps;
  // The lambda is called on the spot to fill in the exit steps. The list they write to is declared
  // above, so it is there before the lifecycle and goes after it.
  AppLifecycle lifecycle{{channel, harness.clock, harness.services->tracking(), window, views, [this] {
                            ExitSteps s;
                            s.shutdownEngine = [this]() -> QCoro::Task<void> {
                              exitSteps << "shutdownEngine";
                              co_return;
                            };
                            s.drainPreferences = [this]() -> QCoro::Task<void> {
                              exitSteps << "drainPreferences";
                              co_return;
                            };
                            return s;
                          }()}};

  FakeBackend backend;
  FakeEventTracker tracker;
  RecordingAppLog log;
  FakePreferences preferences;
  FakeModelTokenService tokens;
  FakeEngineControl engine;
  FakeUpdateService updates;
  FakeTrayPlatform trayPlatform;
  // Must follow the platform, log and tracker it is built from.
  AppTrayService tray{trayPlatform, log, tracker};
  FakeFrameScheduler frames;
  TaskGate startupGate;
  TaskGate bootstrapGate;
  bool runtimesReady = true;
  bool pushAccepted = true;
  std::exception_ptr bootstrapFailure;
  QStringList steps;
  // Names exactly as record() receives them; a step listed here throws each time it runs.
  QSet<QString> failing;
  QList<std::pair<QString, std::chrono::milliseconds>> messages;
  // Where shown messages also go, when set (the window tests' bar).
  MessageBarService* messageBar = nullptr;
  int overlayCloses = 0;
  QList<AppRoot::Home> homes;
  // The main screen's own services; its update flow, frames and logout are the root's.
  MainScreenHarness mainScreen;
  // Declared last so that it is destroyed first, while the fakes and the lifecycle it was given
  // still exist.
  std::unique_ptr<AppRoot> root;
};

}  // namespace dorvane::testing
