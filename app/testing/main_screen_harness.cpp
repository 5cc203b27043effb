/*
 * Wires the main screen's sidebar, user menu, dialogs, automation tasks and member pages over
 * state and services held by the harness, which a test sets up and inspects directly. storeUser()
 * and setHistory() supply data, and make() passes a context to build(), which creates the dialogs
 * first, then the parts that use them, and returns the controller that make() keeps in screen_.
 * Logouts, workspace switches and case creation are only recorded. HolderWrites listens to the
 * same state and logs changes as text in the order they are signalled.
 */
#include "testing/main_screen_harness.h"

#include "account/membership/member_page_host.h"
#include "account/orders/order_dialogs.h"
#include "automation/task_dialog/automation_task_dialogs.h"
#include "automation/tasks/automation_tasks_controller.h"
#include "account/feedback/feedback_dialogs.h"
#include "cases/dialog/case_dialogs.h"

#include "testing/task_runner.h"

namespace dorvane::testing {

ChatSessionSummary summaryOf(const QString& sessionId, ChatSidebarStatus status, int unread) {
  ChatSessionSummary summary;
  summary.sessionId = sessionId;
  summary.status = status;
  summary.unreadCount = unread;
  return summary;
}

// Keeps one log for all the signals, so a test can check the order of writes across holders as
// well as their values.
HolderWrites::HolderWrites(MainScreenHarness& h, bool expanded) {
  QObject::connect(&h.navigation, &NavigationState::currentNavigationChanged, [this](auto, NavigationItem item) {
    log << QStringLiteral("navigation=") + navigationItemLabel(item);
  });
  QObject::connect(&h.cases, &CaseHolders::selectedCaseIdChanged, [this](const auto&, const auto& id) {
    // Clearing the selection logs case=none.
    log << QStringLiteral("case=") + id.value_or(QStringLiteral("none"));
  });
  QObject::connect(&h.chat, &ChatHolders::sessionKeyChanged,
                   [this](const QString&, const QString& key) { log << QStringLiteral("key=") + key; });
  QObject::connect(&h.chat, &ChatHolders::draftWorkspaceResetRequested, [this] { log << QStringLiteral("reset"); });
  if (!expanded) return;
  // A copied pointer, because the handler runs after the reference parameter has gone.
  CaseHolders* cases = &h.cases;
  QObject::connect(cases, &CaseHolders::expandedCaseIdsChanged, [this, cases] {
    QStringList ids = cases->expandedCaseIds().values();
    // Sorted so the line does not depend on the set's own order: b and a give expanded=a,b, and an
    // empty set gives expanded= with nothing after it.
    ids.sort();
    log << QStringLiteral("expanded=") + ids.join(QLatin1Char(','));
  });
}

// The notifier's lambda takes its copy of version before runningVersion moves from it; this relies
// on notifier being declared ahead of runningVersion, since members are initialised in declaration
// order.
MainScreenHarness::MainScreenHarness(QString version)
    : notifier(updateService, tracker, log, [version] { return version; }), runningVersion(std::move(version)) {
  runTask(summaries.load());
}

MainScreenHarness::~MainScreenHarness() {
  // The screen goes first, because its controllers use summaries and the other members.
  screen_.reset();
  summaries.dispose();
}

void MainScreenHarness::make() {
  // The argument is evaluated before the reset, so a second make() builds the new screen while the
  // previous one still exists.
  screen_.reset(build({.flow = {.backend = backend, .notifier = notifier, .service = updateService, .tracker = tracker,
                                .log = log, .clock = clock},
                       .frames = frames,
                       .runningVersion = runningVersion,
                       .exitForUpdate = []() -> QCoro::Task<void> { co_return; },
                       .logout = [this]() -> QCoro::Task<void> {
                         ++logouts;
                         co_return;
                       }}));
}

MainNavigationController* MainScreenHarness::build(const AppRoot::MainScreenContext& context) {
  // Created before the rest because the sidebar, the main controller and the later dialog groups
  // all take this pointer or a reference to it.
  auto* dialogs = new ShellDialogs();
  dialogs->setCaseDialogs(new CaseDialogs(
      {.files = folders, .tracker = tracker, .showMessage = [this](const QString& text) { messageBar.show(text); }},
      cases, dialogs));
  // The feedback dialog opens and closes here; no test of this harness submits one (no backend calls).
  dialogs->setFeedbackDialogs(new FeedbackDialogs(
      {.files = &folders, .tracker = &tracker, .showMessage = [this](const QString& text) { messageBar.show(text); }},
      dialogs));
  auto* sidebar = new SidebarController({
      .navigation = navigation,
      .chat = chat,
      .cases = cases,
      .historyLists = history,
      .summaries = summaries,
      .engine = engine,
      .tracker = tracker,
      .dialogs = *dialogs,
      .createCase = [this]() -> QCoro::Task<std::optional<QString>> {
        // No dialog opens: the request is counted and answered with createdCaseId, which a test
        // sets beforehand.
        ++caseDialogs;
        co_return createdCaseId;
      },
      .makeCaseGroup = [this, dialogs, frames = &context.frames](QObject* parent) {
        // The captured frames pointer must stay valid for as long as the sidebar can call this
        // factory, which may be after build() has returned.
        return new CaseGroupController(casePorts.services({.navigation = navigation,
                                                           .chat = chat,
                                                           .cases = cases,
                                                           .historyLists = history,
                                                           .summaries = summaries,
                                                           .engine = engine,
                                                           .tracker = tracker,
                                                           .dialogs = *dialogs,
                                                           .frames = *frames,
                                                           .clock = clock}),
                                       parent);
      },
      .now = [this] { return clock.now(); },
  });
  auto* menu = new UserMenuController(
      {
          .backend = backend,
          .preferences = prefs.preferences(),
          .tracker = tracker,
          .messageBar = messageBar,
          .urlOpener = opener,
          .clock = clock,
          .onLogout = context.logout,
      },
      context.runningVersion);
  auto* controller = new MainNavigationController(
      MainNavigationController::Services{
          .navigation = navigation,
          .chat = chat,
          .history = history,
          .cases = cases,
          .switchWorkspace = [this](std::optional<QString> folder) -> QCoro::Task<void> {
            workspaceSwitches.append(folder.value_or(QStringLiteral("<none>")));
            co_return;
          },
          .frames = context.frames,
          .guide = guide,
          .flow = context.flow,
      },
      context.runningVersion, EnvConfig(QString(), webHost), context.exitForUpdate, sidebar, menu, dialogs, context.parent);
  auto* taskDialogs =
      new AutomationTaskDialogs({.preferences = prefs.preferences(), .clock = clock, .files = folders}, dialogs);
  // Registered with the shell dialogs here, while its port goes to the tasks controller below, so
  // both reach the same dialogs.
  dialogs->setAutomationTaskDialogs(taskDialogs);
  auto* automationTasks = new AutomationTasksController({.engine = engine,
                                                         .tracker = tracker,
                                                         .preferences = prefs.preferences(),
                                                         .clock = clock,
                                                         .navigation = navigation,
                                                         .chat = chat,
                                                         .sidebar = rightSidebar,
                                                         .cronDirs = cronDirs,
                                                         .runningTasks = automationRunning,
                                                         .showDialog = taskDialogs->port()});
  QObject::connect(&navigation, &NavigationState::currentNavigationChanged, automationTasks,
                   [automationTasks, shown = false](NavigationItem, NavigationItem current) mutable {
                     // Stays false until the tasks item is first opened, so moves between other
                     // items are not passed on before that. Once set, each change is passed,
                     // including the one that leaves tasks, so the controller learns it is no
                     // longer on show.
                     shown = shown || current == NavigationItem::tasks;
                     if (shown) automationTasks->setNavigationItem(current);
                   });
  controller->setAutomationTasks(automationTasks);
  memberCalls.start();
  // The member centre's order and points dialogs, over the same calls.
  dialogs->setOrderDialogs(new OrderDialogs(OrderDialogs::portsOf(memberCalls.services->payment(), engine), dialogs));
  controller->setMemberPages(new MemberPageHost({.payment = memberCalls.services->payment(),
                                                 .user = memberCalls.services->user(),
                                                 .preferences = prefs.preferences(),
                                                 .tracker = tracker,
                                                 .clock = clock,
                                                 .messages = messageBar,
                                                 .opener = opener,
                                                 .env = memberCalls.services->env()}));
  return controller;
}

void MainScreenHarness::setHistory(const QList<HistoryEntry>& entries) {
  QList<BorvikSessionInfo> sessions;
  for (const HistoryEntry& entry : entries) {
    BorvikSessionInfo info;
    info.sessionId = entry.sessionId;
    info.displayName = entry.title;
    info.updatedAt = entry.updatedAt;
    sessions.append(info);
  }
  // The answer has to be set before invalidate(), which makes the history ask the engine again;
  // the other way round the reload could get the earlier list.
  engine.respond(QStringLiteral("sessionList"), QVariant::fromValue(sessions));
  history.invalidate();
  // The reload is asynchronous, so this turns the event loop until the list is no longer loading.
  waitUntil([this] { return !history.chatHistorySessions().isLoading(); });
}

void MainScreenHarness::storeUser(const QString& userInfo, bool member, qint64 points, bool loggedIn,
                                  const QString& token) {
  Preferences& preferences = prefs.preferences();
  // Null removes the key, so no user is stored; an empty but non-null string is still written.
  if (userInfo.isNull()) runTask(preferences.remove(QStringLiteral("user_info")));
  else runTask(preferences.setString(QStringLiteral("user_info"), userInfo));
  // These are written whatever loggedIn says, so a test can also store a token for a logged-out
  // user.
  runTask(preferences.setBool(QStringLiteral("user_member"), member));
  runTask(preferences.setInt(QStringLiteral("user_points"), points));
  runTask(preferences.setBool(QStringLiteral("is_logged_in"), loggedIn));
  runTask(preferences.setString(QStringLiteral("token"), token));
}

}  // namespace dorvane::testing
