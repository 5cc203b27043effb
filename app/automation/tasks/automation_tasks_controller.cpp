/*
 * Loads scheduled jobs and run sessions from the engine, keeps them as page state and carries out
 * the actions of the dialog and the rows. Navigation, refresh, engine events and successful
 * actions start loads; each load takes a new generation number, and one that is no longer the
 * latest drops its results. Runs in progress live in the shared holder, the other lists and the
 * errors here, and rows are computed from them on demand after rowsChanged. Coroutines can outlive
 * the controller, so they test a QPointer after a wait before touching members.
 */
#include "automation/tasks/automation_tasks_controller.h"

#include <stdexcept>

#include <QPointer>

#include "automation/tasks/automation_fail_reason.h"
#include "automation/tasks/automation_next_run.h"
#include "automation/tasks/automation_run_lists.h"
#include "automation/tasks/automation_running_tasks.h"
#include "automation/tasks/automation_schedule.h"
#include "automation/tasks/automation_task_rows.h"
#include "backend/event_tracker.h"
#include "backend/runtime_model.h"
#include "cards/cron_session_workspace_dirs.h"
#include "cards/right_sidebar_state.h"
#include "chat/core/chat_holders.h"
#include "common/clock.h"
#include "common/error_text.h"
#include "common/uncaught_errors.h"
#include "engine_client/engine_client.h"
#include "navigation/navigation_state.h"

namespace dorvane {
namespace {

const QString kTasksPage = QString::fromLatin1(AutomationTasksController::kPageName);
const QString kListLoadFailed = QStringLiteral("定时任务列表加载失败");
const QString kScheduledLoadFailed = QStringLiteral("已安排加载失败");
const QString kCompletedLoadFailed = QStringLiteral("已完成加载失败");

QList<AutomationTask> tasksFromJobs(const QList<BorvikAutomationJob>& jobs, const QDateTime& now) {
  QList<AutomationTask> tasks;
  tasks.reserve(jobs.size());
  for (const BorvikAutomationJob& job : jobs) tasks.append(AutomationTask::fromAutomationJob(job));
  sortScheduledTasks(tasks, now);
  return tasks;
}

// The finished runs of a session listing, newest first, without those in progress.
QList<AutomationCompletedRecord> finishedRuns(const QList<BorvikSessionInfo>& sessions,
                                              const QMap<QString, AutomationRunningTask>& running) {
  QList<AutomationCompletedRecord> records = parseCompletedRecords(sessions);
  sortCompletedNewestFirst(records);
  return filterOutRunningRecords(records, running.values());
}

// Whether an edit keeps the frequency and time the dialog started from (then the stored schedule stays).
bool keepsSchedule(const AutomationTaskDraft& draft, const AutomationTask& task) {
  // An unchanged choice must not rebuild the schedule, because the labels hold less than the
  // expression: "0 9 * * 1,3" shows as 每周 09:00 and would be rebuilt as "0 9 * * 1".
  if (draft.scheduleType != task.scheduleLabel) return false;
  // Times are compared as parsed values, so "9:05" equals "09:05", and a task showing "--:--"
  // counts as 08:00. An unreadable choice returns false, which sends the caller on to
  // buildAutomationExpression and its format error.
  const std::optional<TimeLabelParts> chosen = parseTimeLabel(draft.timeLabel);
  return chosen && *chosen == parseTimeLabelOrDefault(task.timeLabel);
}

// Called inside the actions' try blocks, so an answer that means failure takes the same path as an
// exception from the engine.
[[noreturn]] void failTaskAction(const QString& message) { throw std::runtime_error(message.toStdString()); }

// A null `error` means success and sends the result event alone. Otherwise the event also carries
// the reason, and a system exception with the same reason follows. It uses no controller state, so
// it works after the page has gone.
void trackManageResult(EventTracker& tracker, const QString& action, const QString& taskId,
                       const std::exception_ptr& error) {
  nlohmann::ordered_json properties = {{"vellomir_action_type", action.toStdString()},
                                       {"vellomir_task_id", taskId.toStdString()},
                                       {"vellomir_is_success", error == nullptr}};
  if (!error) {
    tracker.trackOnPage(QStringLiteral("vellomir_cron_task_manage_result"), kTasksPage, std::move(properties));
    return;
  }
  const QString reason = cronFailReason(errorText(error));
  properties["vellomir_fail_reason"] = reason.toStdString();
  tracker.trackOnPage(QStringLiteral("vellomir_cron_task_manage_result"), kTasksPage, std::move(properties));
  tracker.trackSystemExceptionOnPage(QString::fromUtf16(kLevelError), reason, QStringLiteral("定时任务管理失败"),
                                     kTasksPage, error);
}

}  // namespace

AutomationTasksController::AutomationTasksController(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
  // The running rows are read from the shared holder, so a change to it must reach the page as a
  // row change.
  connect(&services_.runningTasks, &AutomationRunningTasks::changed, this, &AutomationTasksController::rowsChanged);
}

AutomationTasksController::~AutomationTasksController() = default;

void AutomationTasksController::setNavigationItem(NavigationItem item) {
  // Taken before the field is overwritten, so that coming back to the tasks page can be told from
  // staying on it. The first call starts the page whichever item it brings.
  const std::optional<NavigationItem> previous = navigationItem_;
  navigationItem_ = item;
  if (!started_) {
    start();
    return;
  }
  if (item == NavigationItem::tasks && previous != NavigationItem::tasks) startDetached(loadTasks(false));
}

void AutomationTasksController::start() {
  // setNavigationItem calls start() only while this is false, which keeps the page view, the event
  // connection and the repaint timer to one each.
  started_ = true;
  services_.tracker.trackPage(kTasksPage);
  startDetached(loadTasks(true));
  connect(&services_.engine, &EngineClient::rawEvent, this, &AutomationTasksController::onEngineEvent);
  repaintTimer_ = services_.clock.createTimer();
  repaintTimer_->setSingleShot(false);
  // Row texts depend on the current time, so they are refreshed at intervals even when no data has
  // changed. With no scheduled tasks loaded the tick does nothing.
  connect(repaintTimer_.get(), &AppTimer::timeout, this, [this] {
    if (!tasks_.isEmpty()) repaint();
  });
  repaintTimer_->start(kRepaintInterval);
}

void AutomationTasksController::onEngineEvent(const BorvikAgentEvent& event) {
  if (event.eventType == u"automation.run_started" || event.eventType == u"automation.run_finished") {
    scheduleEventReload();
  }
}

// Each call restarts the same single-shot timer, so a burst of run events leads to one quiet
// reload, kEventReloadDelay after the last of them. The timer is created on first use and then
// kept.
void AutomationTasksController::scheduleEventReload() {
  if (!reloadTimer_) {
    reloadTimer_ = services_.clock.createTimer();
    reloadTimer_->setSingleShot(true);
    connect(reloadTimer_.get(), &AppTimer::timeout, this, [this] { startDetached(loadTasks(false)); });
  }
  reloadTimer_->start(kEventReloadDelay);  // a pending reload starts over
}

void AutomationTasksController::repaint() {
  ++repaintTick_;
  emit rowsChanged();
}

void AutomationTasksController::setLoading(bool loading) {
  if (loading == loading_) return;
  loading_ = loading;
  emit loadingChanged();
}

void AutomationTasksController::setBusy(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  emit busyChanged();
}

// ---- loading

QCoro::Task<void> AutomationTasksController::loadTasks(bool showLoading) {
  QPointer<AutomationTasksController> self(this);
  // Taking a number makes loads still waiting stale. With loads 4 and 5 open, load 4 finds 5 in
  // loadGeneration_ and leaves the state alone, whichever answer arrives first.
  const quint64 generation = ++loadGeneration_;
  // A quiet load skips this, so the earlier errors and rows stay on the page until its result is
  // in.
  if (showLoading) {
    setLoading(true);
    scheduledError_.reset();
    completedError_.reset();
    emit rowsChanged();
  }
  EngineClient& engine = services_.engine;
  bool failed = false;
  try {
    // Both asked at once; a failure of either sends the load to the fallback.
    QCoro::Task<QList<BorvikAutomationJob>> jobsRequest = engine.automationList();
    QCoro::Task<QList<BorvikSessionInfo>> sessionsRequest = engine.automationSessionList();
    const QList<BorvikAutomationJob> jobs = co_await std::move(jobsRequest);
    const QList<BorvikSessionInfo> sessions = co_await std::move(sessionsRequest);
    if (!self) co_return;
    if (generation == loadGeneration_) {
      const QDateTime now = services_.clock.now();
      QList<AutomationTask> tasks = tasksFromJobs(jobs, now);
      // Copied before setValue replaces the map: both parseRunningTasks and the result tracking
      // need the runs as they were before this load.
      const QMap<QString, AutomationRunningTask> previous = services_.runningTasks.value();
      const QMap<QString, AutomationRunningTask> running = parseRunningTasks(sessions, previous, now);
      // If the map differs, the holder's signal already raises rowsChanged here, while tasks_ and
      // completed_ still hold the previous load. The emit further down makes the page read the
      // complete state.
      services_.runningTasks.setValue(running);
      tasks_ = std::move(tasks);
      completed_ = finishedRuns(sessions, running);
      scheduledError_.reset();
      completedError_.reset();
      emit rowsChanged();
      // Has to follow the assignment of tasks_, which syncRunResultTracking passes on for matching
      // runs to tasks.
      syncRunResultTracking(completed_, previous);
    }
  } catch (...) {
    // co_await is not allowed inside a handler, so the failure is only noted here and the fallback
    // runs after the block.
    failed = true;
  }
  if (!self) co_return;
  // The failure of an outdated load is dropped; the newer load decides what the page shows.
  if (failed && generation == loadGeneration_) {
    co_await loadWithFallback(generation);
    if (!self) co_return;
  }
  // The latest load ends the indicator, whichever load raised it.
  if (generation == loadGeneration_) setLoading(false);
}

// Asks for the two lists again, one after the other and each with its own handler, so that one
// failing does not cost the page the other. It works under the caller's generation instead of
// taking a new one, so a loadTasks started meanwhile still overrides it.
QCoro::Task<void> AutomationTasksController::loadWithFallback(quint64 generation) {
  QPointer<AutomationTasksController> self(this);
  EngineClient& engine = services_.engine;
  EventTracker& tracker = services_.tracker;

  QList<BorvikAutomationJob> jobs;
  std::exception_ptr jobCause;
  try {
    jobs = co_await engine.automationList();
  } catch (...) {
    jobCause = std::current_exception();
  }
  if (!self) co_return;
  QList<AutomationTask> tasks;
  std::optional<QString> scheduledError;
  if (jobCause) {
    scheduledError = kScheduledLoadFailed;
  } else {
    tasks = tasksFromJobs(jobs, services_.clock.now());
  }

  QList<BorvikSessionInfo> sessions;
  std::exception_ptr sessionsCause;
  try {
    sessions = co_await engine.automationSessionList();
  } catch (...) {
    sessionsCause = std::current_exception();
  }
  // The generation is tested after the last wait and before the first write, so an outdated
  // fallback neither changes the state nor tracks anything.
  if (!self || generation != loadGeneration_) co_return;

  if (!sessionsCause) {
    const QMap<QString, AutomationRunningTask> previous = services_.runningTasks.value();
    const QMap<QString, AutomationRunningTask> running =
        parseRunningTasks(sessions, previous, services_.clock.now());
    services_.runningTasks.setValue(running);
    // Empty when the job list failed: the old tasks are dropped, and scheduledError_ keeps the
    // section on the page.
    tasks_ = std::move(tasks);
    completed_ = finishedRuns(sessions, running);
    scheduledError_ = scheduledError;
    completedError_.reset();
    emit rowsChanged();
    syncRunResultTracking(completed_, previous);
    if (scheduledError) {
      tracker.trackSystemExceptionOnPage(QString::fromUtf16(kLevelWarning), *scheduledError, kListLoadFailed, kTasksPage,
                                         jobCause);
    }
    co_return;
  }

  // The runs in progress stay as last seen.
  tasks_ = std::move(tasks);
  // Without a session listing there are no finished runs to show, and the result tracking is not
  // called on this path.
  completed_.clear();
  scheduledError_ = scheduledError;
  completedError_ = kCompletedLoadFailed;
  emit rowsChanged();
  QStringList messages;
  if (scheduledError_) messages.append(*scheduledError_);
  messages.append(*completedError_);
  // One warning covers both lists. If both failed, it carries the two texts joined by "；" and the
  // job list's exception as the cause.
  tracker.trackSystemExceptionOnPage(QString::fromUtf16(kLevelWarning), messages.join(u"；"), kListLoadFailed, kTasksPage,
                                     jobCause ? jobCause : sessionsCause);
}

void AutomationTasksController::syncRunResultTracking(const QList<AutomationCompletedRecord>& finished,
                                                      const QMap<QString, AutomationRunningTask>& previousRunning) {
  for (const AutomationRunResult& result :
       runTracking_.sync(finished, previousRunning, tasks_, services_.clock.now())) {
    reportAutomationRunResult(services_.tracker, result, kTasksPage);
  }
}

// ---- actions

QCoro::Task<void> AutomationTasksController::showTaskDialog(std::optional<AutomationTask> editing) {
  QPointer<AutomationTasksController> self(this);
  if (editing) {
    services_.tracker.trackOnPage(QStringLiteral("vellomir_cron_task_manage"), kTasksPage,
                                  {{"vellomir_action_type", "编辑"}});
  } else {
    services_.tracker.trackOnPage(QStringLiteral("vellomir_cron_task_create_click"), kTasksPage,
                                  nlohmann::ordered_json::object());
  }
  // The click has been tracked by now, so it counts even when no dialog function was supplied.
  if (!services_.showDialog) co_return;
  // `editing` lives in this coroutine's frame, so the action that follows works on the task as it
  // was when the dialog opened, even if a reload has replaced tasks_ since.
  const AutomationTaskDialogOutcome outcome = co_await services_.showDialog(editing);
  if (!self) co_return;
  // An outcome without what its action needs, such as `saved` with no draft or a delete request
  // for a new task, ends here without any request.
  switch (outcome.kind) {
    case AutomationTaskDialogOutcome::Kind::saved:
      if (outcome.draft) co_await upsertTask(*outcome.draft, editing);
      break;
    case AutomationTaskDialogOutcome::Kind::deleteRequested:
      if (editing) co_await deleteTask(*editing);
      break;
    case AutomationTaskDialogOutcome::Kind::pauseToggled:
      if (editing) co_await togglePaused(*editing);
      break;
    case AutomationTaskDialogOutcome::Kind::dismissed:
      break;
  }
}

// Creates a task when `editing` is empty, else updates that one. Schedule and model are settled
// before the engine is asked, and a failure on the way ends up in `error`, which the tracking
// reads. The arguments are taken by value because they are used after waits, when the caller's own
// may be gone.
QCoro::Task<void> AutomationTasksController::upsertTask(AutomationTaskDraft draft,
                                                        std::optional<AutomationTask> editing) {
  QPointer<AutomationTasksController> self(this);
  // The application-wide services outlive the page: an action that ends after the page went is still tracked.
  EngineClient& engine = services_.engine;
  EventTracker& tracker = services_.tracker;
  Clock& clock = services_.clock;
  setBusy(true);
  const bool creating = !editing.has_value();
  const std::chrono::milliseconds started = clock.steadyTime();

  std::exception_ptr error;
  bool saved = false;
  try {
    // Stays empty when an edit keeps its frequency and time, which asks the engine to keep the
    // stored schedule. Creating always fills it, and the dereference in the automationAdd call
    // relies on that.
    std::optional<QString> schedule;
    if (creating || !keepsSchedule(draft, *editing)) {
      schedule = buildAutomationExpression(draft.scheduleType, draft.timeLabel);
    }
    const QString modelId = draft.modelId.trimmed();
    // A model chosen in the draft wins over the one from the preferences. If neither gives one,
    // the action fails before any request is sent.
    const QString model = !modelId.isEmpty() ? buildBorvikRuntimeModel(modelId)
                                             : loadBorvikRuntimeModel(services_.preferences).value_or(QString());
    if (model.isEmpty()) failTaskAction(QStringLiteral("Borvik 模型未配置"));
    if (editing) {
      // The last argument passes the enabled state on unchanged, so saving an edit does not resume
      // a paused task.
      const bool updated = co_await engine.automationUpdate(editing->id, draft.name, schedule, draft.prompt, model,
                                                            draft.workspaceDir, !editing->paused);
      if (!updated) failTaskAction(QStringLiteral("Automation 更新失败"));
    } else {
      const QString jobId =
          co_await engine.automationAdd(draft.name, *schedule, draft.prompt, model, draft.workspaceDir);
      if (jobId.isEmpty()) failTaskAction(QStringLiteral("Automation 创建失败，未返回任务 ID"));
    }
    saved = true;
  } catch (...) {
    error = std::current_exception();
  }
  // Waiting for the reload keeps the page busy until the list shows the change. It stands outside
  // the try block, so the outcome of the save is already settled when it runs.
  if (saved && self) co_await loadTasks(true);

  const std::optional<QString> reason =
      error ? std::optional<QString>(cronFailReason(errorText(error))) : std::nullopt;
  // Only creating sends a result event, for success and failure alike; an update is reported just
  // when it fails, by the exception below.
  if (creating) {
    nlohmann::ordered_json properties = {{"vellomir_schedule_type", draft.scheduleType.toStdString()},
                                         {"vellomir_is_success", saved},
                                         {"vellomir_duration_ms", (clock.steadyTime() - started).count()}};
    if (reason) properties["vellomir_fail_reason"] = reason->toStdString();
    tracker.trackOnPage(QStringLiteral("vellomir_cron_task_create_result"), kTasksPage, std::move(properties));
  }
  // `reason` is set exactly when `error` is, so the dereference is valid.
  if (error) {
    tracker.trackSystemExceptionOnPage(QString::fromUtf16(kLevelError), *reason,
                                       creating ? QStringLiteral("定时任务创建失败") : QStringLiteral("定时任务更新失败"),
                                       kTasksPage, error);
  }
  if (self) setBusy(false);
}

QCoro::Task<void> AutomationTasksController::togglePaused(AutomationTask task) {
  QPointer<AutomationTasksController> self(this);
  EngineClient& engine = services_.engine;
  EventTracker& tracker = services_.tracker;
  setBusy(true);
  // The action names the change being made, not the present state. The update sends task.paused as
  // the enabled flag, which flips the task: a paused one sends true and is enabled.
  const QString action = task.paused ? QStringLiteral("启用") : QStringLiteral("停用");
  tracker.trackOnPage(QStringLiteral("vellomir_cron_task_manage"), kTasksPage,
                      {{"vellomir_action_type", action.toStdString()}});
  std::exception_ptr error;
  bool changed = false;
  try {
    // No schedule is sent: the engine keeps the stored one, whatever form it has.
    const bool updated = co_await engine.automationUpdate(task.id, task.name, std::nullopt, task.prompt, task.model,
                                                          task.workspaceDir, task.paused);
    if (!updated) failTaskAction(QStringLiteral("接口返回未更新状态"));
    changed = true;
  } catch (...) {
    error = std::current_exception();
  }
  if (changed && self) co_await loadTasks(true);
  // Goes through the local reference and the coroutine's own copy of the task, so the result is
  // tracked even if the controller went during a wait.
  trackManageResult(tracker, action, task.id, error);
  if (self) setBusy(false);
}

// Follows the course of togglePaused: track the click, send the request, reload on success, then
// track the result. `removed` is set only once the request has come back without an exception.
QCoro::Task<void> AutomationTasksController::deleteTask(AutomationTask task) {
  QPointer<AutomationTasksController> self(this);
  EngineClient& engine = services_.engine;
  EventTracker& tracker = services_.tracker;
  setBusy(true);
  const QString action = QStringLiteral("删除");
  tracker.trackOnPage(QStringLiteral("vellomir_cron_task_manage"), kTasksPage,
                      {{"vellomir_action_type", action.toStdString()}});
  std::exception_ptr error;
  bool removed = false;
  try {
    co_await engine.automationRemove(task.id);  // only a refused request counts as a failure
    removed = true;
  } catch (...) {
    error = std::current_exception();
  }
  if (removed && self) co_await loadTasks(true);
  trackManageResult(tracker, action, task.id, error);
  if (self) setBusy(false);
}

void AutomationTasksController::openRun(const QString& sessionKey, const QString& folder) {
  const QString key = sessionKey.trimmed();
  if (key.isEmpty()) return;
  // The folder is recorded and the sidebar emptied before the chat gets its new key, so code
  // reacting to that key does not meet the previous session's cards. Navigation switches last,
  // when the chat already points at the run.
  services_.cronDirs.record(key, folder.trimmed());
  services_.sidebar.setSelectedCard(nullptr);
  services_.sidebar.setSessionCards({});
  services_.chat.setSessionKey(key);
  services_.navigation.setCurrentNavigation(NavigationItem::chat);
}

// ---- the page's controls

void AutomationTasksController::refresh() {
  // Only loads that show the indicator block a refresh. During a quiet reload it goes ahead, and
  // its newer generation makes the quiet one stale.
  if (loading_) return;
  startDetached(loadTasks(true));
}

void AutomationTasksController::createTask() {
  if (busy_) return;
  startDetached(showTaskDialog(std::nullopt));
}

void AutomationTasksController::editTask(int index) {
  // The index counts the rows on the page, so it must be applied to the same filtered list. Using
  // tasks_ directly could pick another task whenever the section leaves some out.
  const QList<AutomationTask> tasks = visibleScheduledTasks();
  if (index < 0 || index >= tasks.size()) return;
  startDetached(showTaskDialog(tasks[index]));
}

void AutomationTasksController::openRunning(int index) {
  const QList<AutomationRunningTask> runs = visibleRunningTasks();
  // The list is computed afresh and may have shrunk since the page drew the row, so an index past
  // its end is ignored.
  if (index < 0 || index >= runs.size()) return;
  openRun(runs[index].sessionKey, runs[index].workspaceDir);
}

void AutomationTasksController::openCompleted(int index) {
  const QList<AutomationCompletedRecord> records = visibleCompletedRecords();
  if (index < 0 || index >= records.size()) return;
  openRun(records[index].sessionKey, records[index].workspaceDir);
}

// ---- what the page shows

QList<AutomationRunningTask> AutomationTasksController::visibleRunningTasks() const {
  return runningSectionTasks(services_.runningTasks.value());
}

QList<AutomationTask> AutomationTasksController::visibleScheduledTasks() const {
  // The runs in progress decide what the scheduled and completed sections show, so a change in the
  // shared holder alone can alter all three.
  return scheduledSectionTasks(tasks_, visibleRunningTasks());
}

QList<AutomationCompletedRecord> AutomationTasksController::visibleCompletedRecords() const {
  return completedSectionRecords(completed_, visibleRunningTasks());
}

QVariantList AutomationTasksController::scheduledRows() const {
  // Taken once, so that the rows of one pass are measured against the same instant.
  const QDateTime now = services_.clock.now();
  QVariantList rows;
  const QList<AutomationTask> tasks = visibleScheduledTasks();
  // The position stored in the row is the one editTask expects, as both use
  // visibleScheduledTasks().
  for (int i = 0; i < tasks.size(); ++i) rows.append(scheduledTaskRow(tasks[i], i, now));
  return rows;
}

QVariantList AutomationTasksController::runningRows() const {
  QVariantList rows;
  const QList<AutomationRunningTask> runs = visibleRunningTasks();
  for (int i = 0; i < runs.size(); ++i) rows.append(runningTaskRow(runs[i], i));
  return rows;
}

QVariantList AutomationTasksController::completedRows() const {
  const QDateTime now = services_.clock.now();
  QVariantList rows;
  const QList<AutomationCompletedRecord> records = visibleCompletedRecords();
  for (int i = 0; i < records.size(); ++i) rows.append(completedRecordRow(records[i], i, now));
  return rows;
}

bool AutomationTasksController::showScheduledSection() const {
  // An error alone keeps the section on display, even with no rows, so a failed load is not
  // mistaken for having no tasks.
  return scheduledError_.has_value() || !visibleScheduledTasks().isEmpty();
}

// There is no error to consider here: when the session listing fails, the holder keeps the runs
// last seen and they go on being shown.
bool AutomationTasksController::showRunningSection() const { return !visibleRunningTasks().isEmpty(); }

bool AutomationTasksController::showCompletedSection() const {
  return completedError_.has_value() || !visibleCompletedRecords().isEmpty();
}

// Errors count as content through the two sections that have them, so the page is empty only when
// there are no rows and no load error.
bool AutomationTasksController::isEmpty() const {
  return !showScheduledSection() && !showRunningSection() && !showCompletedSection();
}

}  // namespace dorvane
