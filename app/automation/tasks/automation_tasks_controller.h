#pragma once

// The automation tasks page: the scheduled tasks, the runs in progress and the finished runs, all read from the
// engine (its jobs and the sessions of their runs), and the page's actions: create and edit through the dialog,
// pause, resume, delete, and opening a run's conversation in the chat. The page (QML) binds to the row lists
// below and forwards taps; every rule lives here.
//
// Row maps (keys the page binds to):
//   scheduledRows: "index" (int, for editTask), "id", "name", "folderLabel" (last folder component, "" hides the
//     chip), "scheduleChip" ("工作日 09:00"), "statusText" ("已暂停" or the countdown), "paused" (bool: draw in
//     lighter greys).
//   runningRows: "index" (int, for openRunning), "sessionKey", "name" ("未命名执行任务" when blank), "folderLabel",
//     "statusLabel" ("进行中").
//   completedRows: "index" (int, for openCompleted), "sessionKey", "title" (display title), "folderLabel",
//     "status" ("completed"/"failed"), "statusLabel" ("完成"/"失败"/"进行中"), "textColor", "dotColor" (colour
//     texts "#RRGGBB"), "icon" ("check", "cross" or "hourglass"), "timeText" (relative finish time).
// Sections: each is shown when it has rows or its half of the load failed (then its title, the error text in
// `sectionErrorColor` and no rows); `isEmpty` when no section is shown (the empty state).
#include <chrono>
#include <exception>
#include <memory>
#include <optional>

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "automation/tasks/automation_records.h"
#include "automation/tasks/automation_run_result_tracking.h"
#include "automation/tasks/automation_task_dialog_port.h"
#include "navigation/navigation_item.h"

namespace dorvane {

class AppTimer;
class AutomationRunningTasks;
class ChatHolders;
class Clock;
class CronSessionWorkspaceDirs;
class EngineClient;
class EventTracker;
class NavigationState;
class Preferences;
class RightSidebarState;
struct BorvikAgentEvent;

class AutomationTasksController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the main navigation")
  Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  Q_PROPERTY(QVariantList scheduledRows READ scheduledRows NOTIFY rowsChanged)
  Q_PROPERTY(QVariantList runningRows READ runningRows NOTIFY rowsChanged)
  Q_PROPERTY(QVariantList completedRows READ completedRows NOTIFY rowsChanged)
  Q_PROPERTY(QString scheduledError READ scheduledError NOTIFY rowsChanged)
  Q_PROPERTY(QString completedError READ completedError NOTIFY rowsChanged)
  Q_PROPERTY(bool showScheduledSection READ showScheduledSection NOTIFY rowsChanged)
  Q_PROPERTY(bool showRunningSection READ showRunningSection NOTIFY rowsChanged)
  Q_PROPERTY(bool showCompletedSection READ showCompletedSection NOTIFY rowsChanged)
  Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY rowsChanged)
  Q_PROPERTY(QString sectionErrorColor READ sectionErrorColor CONSTANT)
  Q_PROPERTY(int repaintTick READ repaintTick NOTIFY rowsChanged)

 public:
  struct Services {
    EngineClient& engine;
    EventTracker& tracker;
    Preferences& preferences;
    Clock& clock;
    NavigationState& navigation;
    ChatHolders& chat;
    RightSidebarState& sidebar;
    CronSessionWorkspaceDirs& cronDirs;
    AutomationRunningTasks& runningTasks;
    ShowAutomationTaskDialog showDialog;
  };

  static constexpr char kPageName[] = "vellomir_cron_task_entry";
  static constexpr std::chrono::milliseconds kEventReloadDelay{400};
  static constexpr std::chrono::milliseconds kRepaintInterval{30000};

  explicit AutomationTasksController(Services services, QObject* parent = nullptr);
  ~AutomationTasksController() override;

  // The navigation item the main window shows, handed on every change. The first call starts the page (page
  // view, first load with the loading indicator, engine events, the 30 s repaint); later, a change from another
  // item to `tasks` reloads quietly.
  void setNavigationItem(NavigationItem item);

  // ---- routines (awaitable; the invokables below start them)
  QCoro::Task<void> loadTasks(bool showLoading = true);
  QCoro::Task<void> showTaskDialog(std::optional<AutomationTask> editing);
  QCoro::Task<void> upsertTask(AutomationTaskDraft draft, std::optional<AutomationTask> editing);
  QCoro::Task<void> togglePaused(AutomationTask task);
  QCoro::Task<void> deleteTask(AutomationTask task);
  // Writes the run's folder, clears the result cards, points the chat at the run and shows the chat.
  void openRun(const QString& sessionKey, const QString& folder);

  // ---- what the page's controls call
  Q_INVOKABLE void refresh();
  Q_INVOKABLE void createTask();
  Q_INVOKABLE void editTask(int index);
  Q_INVOKABLE void openRunning(int index);
  Q_INVOKABLE void openCompleted(int index);
  Q_INVOKABLE void openRunSession(const QString& sessionKey, const QString& folder) { openRun(sessionKey, folder); }

  // ---- state
  bool loading() const { return loading_; }
  bool busy() const { return busy_; }
  const QList<AutomationTask>& tasks() const { return tasks_; }
  const QList<AutomationCompletedRecord>& completedRecords() const { return completed_; }
  const std::optional<QString>& scheduledErrorText() const { return scheduledError_; }
  const std::optional<QString>& completedErrorText() const { return completedError_; }
  // The three sections' lists as the page shows them now.
  QList<AutomationTask> visibleScheduledTasks() const;
  QList<AutomationRunningTask> visibleRunningTasks() const;
  QList<AutomationCompletedRecord> visibleCompletedRecords() const;

  QVariantList scheduledRows() const;
  QVariantList runningRows() const;
  QVariantList completedRows() const;
  QString scheduledError() const { return scheduledError_.value_or(QString()); }
  QString completedError() const { return completedError_.value_or(QString()); }
  bool showScheduledSection() const;
  bool showRunningSection() const;
  bool showCompletedSection() const;
  bool isEmpty() const;
  static QString sectionErrorColor() { return QStringLiteral("#B54708"); }
  int repaintTick() const { return repaintTick_; }

 signals:
  void loadingChanged();
  void busyChanged();
  // The lists, the section errors or the countdowns (repaint) changed.
  void rowsChanged();

 private:
  void start();
  void onEngineEvent(const BorvikAgentEvent& event);
  void scheduleEventReload();
  void repaint();
  void setLoading(bool loading);
  void setBusy(bool busy);
  QCoro::Task<void> loadWithFallback(quint64 generation);
  void syncRunResultTracking(const QList<AutomationCompletedRecord>& finished,
                             const QMap<QString, AutomationRunningTask>& previousRunning);

  Services services_;
  bool started_ = false;
  std::optional<NavigationItem> navigationItem_;

  QList<AutomationTask> tasks_;
  QList<AutomationCompletedRecord> completed_;
  bool loading_ = true;
  bool busy_ = false;
  std::optional<QString> scheduledError_;
  std::optional<QString> completedError_;
  AutomationRunResultTracking runTracking_;
  quint64 loadGeneration_ = 0;
  int repaintTick_ = 0;

  std::unique_ptr<AppTimer> repaintTimer_;
  std::unique_ptr<AppTimer> reloadTimer_;
};

}  // namespace dorvane
