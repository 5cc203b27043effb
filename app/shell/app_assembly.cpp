/*
 * Builds the application's object graph in the constructor and takes it apart in teardown().
 * Services hand each other references and callbacks that own nothing, so the order of construction
 * follows who needs whom, and teardown() runs its own order with the QML first. The main screen is
 * not built up front: the root receives a factory callback, and makeMainScreen() then wires the
 * pages to the long-lived services. QML reaches the C++ side through properties set on the root
 * window, with the root object set last.
 */
#include "shell/app_assembly.h"

#include <QFont>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QUrl>

#include "account/app_store/app_package_installer.h"
#include "account/app_store/app_store_api.h"
#include "account/app_store/app_store_controller.h"
#include "account/onboarding/newbie_guide_video.h"
#include "automation/task_dialog/automation_task_dialogs.h"
#include "automation/tasks/automation_tasks_controller.h"
#include "automation/workflow_screen/workflow_page.h"
#include "automation/workflow_screen/workflow_screen_controller.h"
#include "backend/backend_services.h"
#include "backend/preferences_stack.h"
#include "backend/update_service.h"
#include "cases/dialog/case_dialogs.h"
#include "chat/core/case_creation_flow.h"
#include "chat/workspace/chat_destination.h"
#include "chat/core/chat_history_lists.h"
#include "chat/core/chat_services.h"
#include "backend/request.h"
#include "backend/tracking_device_id.h"
#include "common/clipboard.h"
#include "common/clock.h"
#include "common/file_picker.h"
#include "common/frame_scheduler.h"
#include "common/message_bar_service.h"
#include "common/qml_module.h"
#include "common/qquick_window_port.h"
#include "common/system_url_opener.h"
#include "common/uncaught_errors.h"
#include "common/web_engine_sandbox.h"
#include "shell/app_root.h"
#include "shell/engine_control/borvik_model_config.h"
#include "shell/engine_control/engine_model_config.h"
#include "shell/lifecycle/app_session_steps.h"
#include "shell/lifecycle/app_tray_service.h"
#include "shell/backend_ports.h"
#include "shell/engine_control/borvik_engine_control.h"
#include "shell/expert_draft_ports.h"
#include "account/experts/expert_holders.h"
#include "account/experts/expert_repository.h"
#include "account/experts/expert_services.h"
#include "account/experts/expert_store_controller.h"
#include "account/feedback/feedback_api.h"
#include "account/membership/member_page_host.h"
#include "account/web/embedded_web_services.h"
#include "navigation/navigation_state.h"
#include "skills/centre/live_skill_centre_backend.h"
#include "skills/centre/skill_centre_controller.h"
#include "shell/navigation/main_navigation_controller.h"
#include "account/onboarding/newbie_guide_service.h"
#include "shell/shell_services.h"
#include "shell/sidebar/case_group_controller.h"
#include "skills/plugin_store/plugin_store_controller.h"
#include "skills/store/store_download.h"
#include "shell/lifecycle/system_tray_platform.h"
#include "shell/navigation/title_bar_controller.h"

namespace dorvane {
namespace {

const QUrl kRootWindow(QStringLiteral("qrc:/Dorvane/shell/qml/RootWindow.qml"));

// The text of the whole application: the CJK face first, so Chinese never falls back glyph by glyph.
void setApplicationFont() {
  // Starts from the font Qt already chose, so its size and weight stay and the family list alone
  // is replaced.
  QFont font = QGuiApplication::font();
  font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("sans-serif")});
  QGuiApplication::setFont(font);
}

// Qt Quick's software scene graph deletes a picture's texture only at a frame after the picture's pixmap is gone,
// and the picture cache keeps the pixmaps of destroyed items (the title bar's logo) until the window's destructor
// purges it, after the last frame. So: take the items away, drop the pixmaps nothing uses any more, then render
// once more. A grab renders whether or not the window is shown (a window hidden to the tray draws no frame).
void releaseSceneGraph(QQuickWindow& window) {
  // childItems() returns a list by value, so deleting the items, which removes them from the
  // window's own list, does not disturb this loop.
  qDeleteAll(window.contentItem()->childItems());
  // Items the screens gave up with deleteLater (loaders' and repeaters' old items) go now, so the frame below
  // frees their pictures' textures too.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  window.releaseResources();
  // The returned image is dropped; the call is made for the frame it renders.
  window.grabWindow();
}

}  // namespace

// When the root window cannot be loaded, the constructor returns halfway: the backend services
// exist, but shell_, chat_ and root_ stay null. The caller has to test window() before it uses
// channel() or root(), which dereference those pointers. start() and teardown() check for
// themselves.
AppAssembly::AppAssembly() {
  setApplicationFont();
  Clock& clock = systemClock();
  backend_ = std::make_unique<BackendServices>(BackendServices::Options{.clock = clock});
  // One BackendPorts object serves many parameters: the update service takes it twice, and the
  // root gets it as backend, tracker, log, preferences and tokens. It refers to backend_, which is
  // therefore made before it.
  ports_ = std::make_unique<BackendPorts>(*backend_);
  feedbackApi_ = std::make_unique<FeedbackApi>(backend_->request());
  opener_ = std::make_unique<SystemUrlOpener>();
  updates_ = std::make_unique<UpdateService>(*ports_, *ports_, *opener_);
  messages_ = std::make_unique<MessageBarService>(clock);
  guide_ = std::make_unique<NewbieGuideService>(&backend_->preferences(), backend_->clientVersion());
  appStoreApi_ = std::make_unique<AppStoreApi>(backend_->request());
  appInstaller_ = std::make_unique<AppPackageInstaller>();

  // The window first: the shell's window service works on it. The root joins it once made.
  qml_ = std::make_unique<QQmlApplicationEngine>();
  // The import path and the initial properties have to be in place before load(), which resolves
  // the imports and creates the window. messageBar is thus set from the window's creation, whereas
  // titleBar, webServices and appRoot arrive later, so the window's QML starts without them.
  addDorvaneImportPath(*qml_);
  qml_->setInitialProperties({{QStringLiteral("messageBar"), QVariant::fromValue(messages_.get())}});
  qml_->load(kRootWindow);
  // After a failed load rootObjects() is empty, value(0) gives null and the cast keeps it null. A
  // root object that is not a QQuickWindow ends up as null too.
  window_ = qobject_cast<QQuickWindow*>(qml_->rootObjects().value(0));
  if (!window_) return;
  frames_ = std::make_unique<WindowFrameScheduler>(window_);
  windowPort_ = std::make_unique<QQuickWindowPort>(window_);

  // The shell holds the window port by reference, so windowPort_ is made before it and released
  // after it.
  shell_ = std::make_unique<ShellServices>(ShellServices::Options{.backend = *backend_, .window = *windowPort_});
  ShellServices& shell = *shell_;
  titleBar_ = std::make_unique<TitleBarController>(*windowPort_, shell.navigation(), backend_->env().envLabel());
  window_->setProperty("titleBar", QVariant::fromValue(titleBar_.get()));
  makeWebServices();
  // The callbacks capture the shell by reference and the client is the shell's engine, so chat_
  // must go before shell_, as it does in teardown().
  chat_ = std::make_unique<ChatServices>(ChatServices::Options{
      .client = shell.engine(),
      .clientInitialized = [&shell] { return shell.engine().isInitialized(); },
      .clock = clock,
      .preferences = backend_->preferences(),
      .sorvell = &backend_->sorvell(),
      .tracking = &backend_->tracking(),
      .modelReference = [](const QString& modelId) { return buildBorvikRuntimeModel(modelId); },
      .refreshEngineConfig = [&shell] { return shell.modelConfig().refresh(); }});
  // The ordinary history leaves out the conversations of cases, whatever the case list holds now.
  CaseHolders& cases = shell.caseHolders();
  ChatHistoryLists& historyLists = chat_->historyLists();
  const auto hideCaseSessions = [&cases, &historyLists] { historyLists.setCaseSessionIds(cases.caseSessionIds()); };
  // With historyLists as the context object the connection ends when either side is destroyed. The
  // signal reports later changes alone, hence the direct call below, which applies the cases held
  // at this moment.
  QObject::connect(&cases, &CaseHolders::casesChanged, &historyLists, hideCaseSessions);
  hideCaseSessions();
  // Both steps look chat_ up when they run, not now, so they may run only while chat_ exists, that
  // is, until teardown() resets it.
  ExitSteps& exit = shell.lifecycle().exitSteps();
  exit.flushSummaries = [this] { return chat_->summaries().flushPendingSave(); };
  exit.flushDrafts = [this] { return chat_->drafts().flushPendingSave(); };

  engineControl_ = std::make_unique<BorvikEngineControl>(shell.engine());
  trayPlatform_ = std::make_unique<SystemTrayPlatform>();
  tray_ = std::make_unique<AppTrayService>(*trayPlatform_, *ports_, *ports_);
  // makeRoot() dereferences engineControl_, updates_, ports_ and shell_ and passes on the raw
  // pointers of tray_ and chat_, so it comes after all of them.
  makeRoot();
  // The engine's sessions may have changed for the user who just logged in: the lists read them again.
  QObject::connect(root_.get(), &AppRoot::loggedIn, &chat_->historyLists(), &ChatHistoryLists::invalidate);
  // Set last, so that bindings on appRoot first see a root which already has its frame scheduler
  // and its login connection.
  window_->setProperty("appRoot", QVariant::fromValue(root_.get()));
}

// Left to themselves the members would be destroyed in reverse order of declaration, root_ first
// and qml_ much later, with the window still bound to objects already gone. teardown() puts the
// QML first. If the host has called it before, this call returns at once.
AppAssembly::~AppAssembly() { teardown(); }

// Needs window_ and shell_, so the constructor calls it after both are set. The file picker and
// the clipboard are created here but are shared: makeMainScreen() gives the same two objects to
// the pages.
void AppAssembly::makeWebServices() {
  files_ = std::make_unique<DialogFilePicker>();
  clipboard_ = std::make_unique<SystemClipboard>();
  BackendServices& backend = *backend_;
  MessageBarService& messages = *messages_;
  webServices_ = std::make_unique<EmbeddedWebServices>(EmbeddedWebServices::Ports{
      .preferences = *ports_,
      .resolveDeviceId = [&backend] { return backend.trackingDeviceId().resolve(); },
      .appVersion = backend.clientVersion(),
      .triggerUnauthorized = [&backend] { backend.request().triggerUnauthorized(); },
      .log = *ports_,
      .tracker = *ports_,
      .showMessage = [&messages](const QString& text, std::chrono::milliseconds duration) {
        messages.show(text, duration);
      },
      .files = *files_,
      .clipboard = *clipboard_,
      .views = shell_->webViews(),
      .clock = backend.clock(),
      .webEngineRefusesToStart = [] { return webEngineSandboxRefusesToStart(); }});
  // Runs after the window has loaded, so QML has to cope with webServices being unset until now.
  window_->setProperty("webServices", QVariant::fromValue(webServices_.get()));
}

// The root gets callbacks for what it must not own: opening links, showing messages, closing
// overlays and building the main screen. Those that capture this look their member up at the time
// of the call, so the root must be gone before the members they use, such as messages_ and
// opener_.
void AppAssembly::makeRoot() {
  ShellServices& shell = *shell_;
  // closeOverlays copies this pointer and calls the window's method by name at run time. Renaming
  // closeAllAbovePages in the QML would still compile, and the call would then just fail.
  QQuickWindow* window = window_;
  root_ = std::make_unique<AppRoot>(
      AppRoot::Services{
          .backend = *ports_,
          .tracker = *ports_,
          .log = *ports_,
          .preferences = *ports_,
          .tokens = *ports_,
          .engine = *engineControl_,
          .updates = *updates_,
          .clock = backend_->clock(),
          .lifecycle = shell.lifecycle(),
          .session = shellSessionSteps(*backend_, shell, chat_.get()),
          .tray = tray_.get(),
          .openUrl = [this](QUrl url) { return opener_->openUrl(std::move(url)); },
          .showMessage = [this](const QString& text, std::chrono::milliseconds duration) {
            messages_->show(text, duration);
          },
          .hideMessage = [this] { messages_->hideCurrent(); },
          .closeOverlays = [window] { QMetaObject::invokeMethod(window, "closeAllAbovePages"); },
          .makeMainScreen = [this](const AppRoot::MainScreenContext& context) { return makeMainScreen(context); }},
      backend_->clientVersion());
  root_->setFrameScheduler(frames_.get());
}

// Reached through the sidebar's makeCaseGroup callback, so it runs after makeMainScreen() has set
// that up, with the parent the sidebar passes. caseCreation comes by value and is copied into the
// createCase callback, because the parameter is gone once this returns. caseDialogs is kept by
// reference and has to outlive the group.
CaseGroupController* AppAssembly::makeCaseGroup(ShellDialogs& dialogs, CaseDialogs& caseDialogs,
                                                CaseCreationPorts caseCreation, FrameScheduler& frames,
                                                QObject* parent) {
  ShellServices& shell = *shell_;
  ChatServices& chat = *chat_;
  // Capturing these references by reference binds the callbacks to the shell's objects themselves,
  // not to the local names, so they stay valid after the return for as long as shell_ lives.
  PellanWorkspaceManager& workspaces = shell.pellanWorkspaces();
  CasesNotifier& notifier = shell.casesNotifier();
  return new CaseGroupController(
      {.navigation = shell.navigation(),
       .chat = chat.holders(),
       .cases = shell.caseHolders(),
       .historyLists = chat.historyLists(),
       .summaries = chat.summaries(),
       .engine = shell.engine(),
       .tracker = *ports_,
       .dialogs = dialogs,
       .frames = frames,
       .clock = backend_->clock(),
       .createCase = [caseCreation](std::function<bool()> selectWhile) {
         return createCaseWithDialog(caseCreation, std::move(selectWhile));
       },
       .showEditDialog = [&caseDialogs](CaseDraft initial) { return caseDialogs.show(std::move(initial)); },
       .saveCase = [&notifier](CaseInfo info) { return notifier.save(std::move(info)); },
       .deleteCase = [&notifier](QString caseId) { return notifier.deleteCase(std::move(caseId)); },
       .removeSession = [&notifier](QString caseId, QString sessionId) {
         return notifier.removeSession(std::move(caseId), std::move(sessionId));
       },
       .stopKnowledgeIndex = [&workspaces](QString folder) { return workspaces.stop(std::move(folder)); }},
      parent);
}

// Run by the root through its factory callback. The order is: dialogs, then sidebar and menu, then
// the controller that takes all three, then the pages, which join it through setters. Pages that
// depend on another page come after it: the expert store and the scheduled tasks both use the chat
// destination. The controller is returned as a raw pointer with context.parent as its parent.
MainNavigationController* AppAssembly::makeMainScreen(const AppRoot::MainScreenContext& context) {
  ShellServices& shell = *shell_;
  ChatServices& chat = *chat_;
  Clock& clock = backend_->clock();
  // The dialog host and its dialog sets refer to each other, so the host is made empty, passed to
  // each set as its last argument, and then told of the set through a setter.
  auto* dialogs = new ShellDialogs();
  MessageBarService* messages = messages_.get();
  auto* caseDialogs = new CaseDialogs(
      {.files = *files_, .tracker = *ports_, .showMessage = [messages](const QString& text) { messages->show(text); }},
      shell.caseHolders(), dialogs);
  dialogs->setCaseDialogs(caseDialogs);
  BackendServices& backendServices = *backend_;
  auto* feedbackDialogs = new FeedbackDialogs(
      {.api = feedbackApi_.get(),
       .files = files_.get(),
       .tracker = ports_.get(),
       .clock = &clock,
       .showMessage = [messages](const QString& text) { messages->show(text); },
       .appVersion = [&backendServices] { return backendServices.clientVersion(); }},
      dialogs);
  dialogs->setFeedbackDialogs(feedbackDialogs);
  CasesNotifier& casesNotifier = shell.casesNotifier();
  // A bundle of references and callbacks that is cheap to copy and outlives this function inside
  // the lambdas below. The sidebar's button and the case group both create cases through it, and
  // the chat page borrows its showCreateDialog, so all of them open the same dialog.
  const CaseCreationPorts caseCreation{
      .cases = shell.caseHolders(),
      .navigation = shell.navigation(),
      .chat = chat.holders(),
      .tracker = *ports_,
      .clock = clock,
      .showCreateDialog = [caseDialogs] { return caseDialogs->show(); },
      .createCase = [&casesNotifier](QString name, QStringList tags, QString folder) {
        return casesNotifier.create(std::move(name), std::move(tags), std::move(folder));
      }};
  // The case group is made on demand, after this function may have returned. For that reason the
  // callback copies caseCreation and stores the address of the frame scheduler in frames, instead
  // of holding on to context.
  auto* sidebar = new SidebarController({
      .navigation = shell.navigation(),
      .chat = chat.holders(),
      .cases = shell.caseHolders(),
      .historyLists = chat.historyLists(),
      .summaries = chat.summaries(),
      .engine = shell.engine(),
      .tracker = *ports_,
      .dialogs = *dialogs,
      .createCase = [caseCreation] { return createCaseFromDialog(caseCreation); },
      .makeCaseGroup = [this, dialogs, caseDialogs, caseCreation, frames = &context.frames](QObject* parent) {
        return makeCaseGroup(*dialogs, *caseDialogs, caseCreation, *frames, parent);
      },
      .now = [&clock] { return clock.now(); },
  });
  auto* menu = new UserMenuController({.backend = *ports_,
                                       .preferences = backend_->preferences(),
                                       .tracker = *ports_,
                                       .messageBar = *messages_,
                                       .urlOpener = *opener_,
                                       .clock = clock,
                                       .onLogout = context.logout},
                                      context.runningVersion);
  PellanWorkspaceManager& workspaces = shell.pellanWorkspaces();
  // Made before the pages because several take it as their parent, and after sidebar, menu and
  // dialogs because its constructor takes them. switchWorkspace captures the shell's manager, not
  // the local name.
  auto* controller = new MainNavigationController(
      {.navigation = shell.navigation(),
       .chat = chat.holders(),
       .history = chat.historyLists(),
       .cases = shell.caseHolders(),
       .switchWorkspace = [&workspaces](std::optional<QString> folder) { return workspaces.switchTo(std::move(folder)); },
       .frames = context.frames,
       .guide = *guide_,
       .flow = context.flow},
      context.runningVersion, backend_->env(), context.exitForUpdate, sidebar, menu, dialogs,
      context.parent);
  BackendServices& backend = *backend_;
  Preferences& preferences = backend.preferences();
  ModelThinkingLevelsNotifier& levels = shell.thinkingLevels();
  // The experts' services are shared by the chat and the expert store. The controller adopts them last, so they
  // go after both: their teardown ends the role downloads still running and resumes whoever awaits one, who must
  // find its page gone by then.
  auto* experts = new ExpertServices(backend.request(), preferences, clock, ports_.get());
  // The skill and plugin stores' downloads, adopted last as well: a logout ends those still running, and the pages'
  // installs waiting for one end there, after the pages went, with nothing installed or tracked.
  auto* storeDownloads = new StoreDownloads(clock);
  // The model reference, the thinking levels and the recommended questions are passed as
  // callbacks, so the chat asks for the current value at each call instead of keeping one from the
  // time the screen was built. pointsTip picks its dialog by membership: true gives
  // MemberInsufficientPoints, false NonMemberInsufficientPoints.
  auto* destination = new ChatDestination(
      {.chat = chat,
       .navigation = shell.navigation(),
       .cases = shell.caseHolders(),
       .casesNotifier = shell.casesNotifier(),
       .frames = context.frames,
       .clock = clock,
       .preferences = preferences,
       .files = *files_,
       .clipboard = *clipboard_,
       .opener = *opener_,
       .messages = *messages_,
       .experts = experts->holders(),
       .roles = experts->repository(),
       .tracker = ports_.get(),
       .request = &backend.request(),
       .runtimeModelRef = [&preferences] { return loadBorvikRuntimeModel(preferences); },
       .thinkingLevels = [&levels] { return levels.levels(); },
       .setThinkingLevel = [&levels](QString model, QString level) { return levels.setLevel(model, level); },
       .recommendedQuestions = [&backend] { return backend.legalAgent().recommendedQuestions(); },
       .triggerUnauthorized = [&backend] { backend.request().triggerUnauthorized(); },
       .pointsTip = [dialogs](bool member) {
         return dialogs->serviceTip(member ? ShellDialogs::MemberInsufficientPoints
                                           : ShellDialogs::NonMemberInsufficientPoints);
       },
       .openMemberPurchasePage = [dialogs] { dialogs->openMemberPurchasePage(); },
       .confirmReplay = [dialogs] { return dialogs->confirm(ShellDialogs::Replay); },
       .showCaseDialog = caseCreation.showCreateDialog,
       .showFeedbackDialog = [feedbackDialogs](FeedbackRequest request) {
         startDetached(feedbackDialogs->showFeedbackDialog(std::move(request)));
       }},
      controller);
  // The notifier belongs to the shell, not to this screen. Relaying to destination as the receiver
  // makes Qt drop the connection when the page is destroyed.
  QObject::connect(&levels, &ModelThinkingLevelsNotifier::levelsChanged, destination,
                   &ChatDestination::thinkingLevelsChanged);
  controller->setChatDestination(destination);
  auto* skillCentre = new SkillCentreController(
      {.clock = clock,
       .frames = context.frames,
       .messages = *messages_,
       .opener = *opener_,
       .picker = *files_,
       .tracker = *ports_,
       .backend = std::make_shared<LiveSkillCentreBackend>(backend.request(), *storeDownloads, shell.skills())},
      controller);
  NavigationState& navigation = shell.navigation();
  // The signal carries the previous and the current item; the page needs the second alone.
  // skillCentre is the context object, so the lambda cannot run after the page is gone, although
  // navigation lives on in the shell.
  QObject::connect(&navigation, &NavigationState::currentNavigationChanged, skillCentre,
                   [skillCentre](NavigationItem, NavigationItem current) { skillCentre->setNavigationItem(current); });
  // The signal fires on changes only. If the screen is built while navigation already holds
  // skillStore, no signal would tell the page so until the user left it, hence this first push by
  // hand.
  skillCentre->setNavigationItem(navigation.currentNavigation());
  controller->setSkillCentre(skillCentre);
  // Takes the chat destination for its drafts, so it must follow destination. It is created
  // without a parent and handed over by setExpertStore() below.
  auto* expertStore = new ExpertStoreController({.holders = experts->holders(),
                                                 .backend = expertStoreBackendOf(*experts),
                                                 .tracker = *ports_,
                                                 .clock = clock,
                                                 .frames = context.frames,
                                                 .navigation = navigation,
                                                 .cases = shell.caseHolders(),
                                                 .messages = *messages_,
                                                 .draft = expertDraftPortsFor(chat, *destination)});
  QObject::connect(&navigation, &NavigationState::currentNavigationChanged, expertStore,
                   [expertStore](NavigationItem, NavigationItem current) { expertStore->setNavigationItem(current); });
  // The same first push as for the skill centre, after the connection is made.
  expertStore->setNavigationItem(navigation.currentNavigation());
  controller->setExpertStore(expertStore);
  // Unlike the pages before it, the plugin store gets no setNavigationItem() call here; it
  // receives the navigation state among its ports. The app store below is wired the same way.
  controller->setPluginStore(new PluginStoreController(
      makePluginStoreServices(clock, backend.request(), *storeDownloads, shell.plugins(), *opener_),
      {.messages = *messages_, .frames = context.frames, .navigation = shell.navigation()}));
  // Comes before the tasks controller, which takes its port() as the way to show dialogs.
  auto* taskDialogs = new AutomationTaskDialogs({.preferences = preferences, .clock = clock, .files = *files_}, dialogs);
  dialogs->setAutomationTaskDialogs(taskDialogs);
  // Parented to the dialog host, while the member pages below capture the raw pointer in two
  // callbacks. The dialog host must therefore last as long as those callbacks can be called.
  auto* orderDialogs = new OrderDialogs(OrderDialogs::portsOf(backend.payment(), shell.engine()), dialogs);
  dialogs->setOrderDialogs(orderDialogs);
  // Shares the right sidebar and the workspace directories of scheduled sessions with the chat
  // page, so destination has to exist by now.
  auto* automationTasks = new AutomationTasksController({.engine = shell.engine(),
                                                         .tracker = *ports_,
                                                         .preferences = preferences,
                                                         .clock = clock,
                                                         .navigation = navigation,
                                                         .chat = chat.holders(),
                                                         .sidebar = destination->rightSidebar(),
                                                         .cronDirs = destination->cronSessionWorkspaceDirs(),
                                                         .runningTasks = shell.automationRunningTasks(),
                                                         .showDialog = taskDialogs->port()});
  QObject::connect(&navigation, &NavigationState::currentNavigationChanged, automationTasks,
                   [automationTasks](NavigationItem, NavigationItem current) {
                     automationTasks->setNavigationItem(current);
                   });
  // Without this a screen built while navigation holds tasks would leave the controller unaware of
  // it, as no change would be signalled.
  automationTasks->setNavigationItem(navigation.currentNavigation());
  controller->setAutomationTasks(automationTasks);
  controller->setAppStore(new AppStoreController({.api = *appStoreApi_,
                                                  .installer = *appInstaller_,
                                                  .tracker = *ports_,
                                                  .log = *ports_,
                                                  .messages = *messages_,
                                                  .frames = context.frames,
                                                  .navigation = navigation,
                                                  .clock = clock}));
  controller->setNewbieGuideVideoUrl(newbieGuideVideoUrl(newbieGuideVideoHost(backend.env())));
  // The page object is a child of the controller, which is given its screen alone; the parent link
  // is what keeps the page alive behind that screen.
  auto* workflow = new WorkflowPage({.picker = *files_,
                                     .messages = *messages_,
                                     .tracker = *ports_,
                                     .log = *ports_,
                                     .preferences = preferences,
                                     .engine = shell.engine(),
                                     .clock = clock},
                                    controller);
  controller->setWorkflowScreen(workflow->screen());
  // The member centre; its order and points buttons open the dialogs the shell's dialog host shows.
  controller->setMemberPages(new MemberPageHost({.payment = backend.payment(),
                                                 .user = backend.user(),
                                                 .preferences = preferences,
                                                 .tracker = *ports_,
                                                 .clock = clock,
                                                 .messages = *messages_,
                                                 .opener = *opener_,
                                                 .env = backend.env(),
                                                 .showOrderDialog = [orderDialogs] { orderDialogs->showOrderDialog(); },
                                                 .showPointsDialog =
                                                     [orderDialogs] { orderDialogs->showPointsDialog(); }}));
  // Up to this point experts and storeDownloads have no parent, so a return added above would leak
  // both. QObject deletes its children in the order they were added, which is why the two calls
  // stay at the very end, after the last page.
  experts->setParent(controller);
  storeDownloads->setParent(controller);
  return controller;
}

// Dereferences shell_, so it is valid only when the root window was loaded and teardown() has not
// run yet.
LifecycleChannel& AppAssembly::channel() { return shell_->channel(); }

// Does nothing when there is no root, which is the case after a failed window load and after
// teardown(). The start-up runs detached, so the caller gets no result from it.
void AppAssembly::start() {
  if (root_) startDetached(root_->start());
}

// Runs once, guarded by tornDown_, and also copes with a constructor that returned early:
// resetting an empty pointer does nothing, and backend_ was made before the window. The services
// not reset here, among them messages_, opener_, ports_ and backend_, stay until the object itself
// is destroyed, backend_ last because it is declared first.
void AppAssembly::teardown() {
  if (tornDown_) return;
  tornDown_ = true;
  if (window_) {
    // The face unloads through its loader first, which stops the screen's bindings before its items go (deleted
    // with their parents, a screen's bindings would still run against ids already gone).
    window_->setProperty("appRoot", QVariant::fromValue<AppRoot*>(nullptr));
    // Has to happen while the engine still exists: the engine owns the window, and the final frame
    // needs a window to render.
    releaseSceneGraph(*window_);
  }
  // Destroys the window along with the engine, leaving window_ dangling, so the next line clears
  // it and window() returns null from here on. The title bar and the web services go afterwards,
  // since QML bindings read them through window properties.
  qml_.reset();
  window_ = nullptr;
  titleBar_.reset();
  // Goes before the clipboard and the file picker, because its ports hold references to both.
  webServices_.reset();
  clipboard_.reset();
  files_.reset();
  // The embedded web views went with the QML; what is left of them is the registry's bookkeeping.
  root_.reset();
  // From here each object goes before what it was built on: the tray service before its platform,
  // the engine control and the chat before the shell that owns the engine client, and the shell
  // before the window port.
  tray_.reset();
  trayPlatform_.reset();
  engineControl_.reset();
  chat_.reset();
  shell_.reset();
  windowPort_.reset();
  frames_.reset();
  // The backend's calls still waiting end now, while what their callers report through (the ports, the message
  // bar) is still there; left to the backend's own destruction, they would end after those had gone.
  backend_->request().endExchanges();
}

}  // namespace dorvane
