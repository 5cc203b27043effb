#pragma once

// The rules of the scheduled-task form: its fields, their character counters, the working folder, the model
// chip and menu, the frequency and time choices and the confirm button. The form completes once: with a draft
// on confirm, with "delete" or "pause/resume" for an existing task, or dismissed (close button, "取消", a tap
// outside, or the form going before any of these), so a waiting caller always gets an answer.
//
//   AutomationTaskDialogController form({.preferences = prefs, .clock = clock, .files = picker}, task);
//   const AutomationTaskDialogOutcome outcome = co_await form.result();
//
// Choosing a model stores it as the application's selected model at once, whether or not the form is confirmed.
#include <optional>

#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "automation/tasks/automation_records.h"
#include "automation/tasks/automation_task_dialog_port.h"
#include "chat/composer/chat_model_option.h"
#include "common/completion.h"

namespace dorvane {

class Clock;
class FilePicker;
class Preferences;

class AutomationTaskDialogController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("opened through AutomationTaskDialogs")
  Q_PROPERTY(bool editMode READ editMode CONSTANT)
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString confirmLabel READ confirmLabel CONSTANT)
  Q_PROPERTY(bool taskPaused READ taskPaused CONSTANT)
  Q_PROPERTY(int nameLimit READ nameLimit CONSTANT)
  Q_PROPERTY(int promptLimit READ promptLimit CONSTANT)
  Q_PROPERTY(QString name READ name NOTIFY nameChanged)
  Q_PROPERTY(int nameLength READ nameLength NOTIFY nameChanged)
  Q_PROPERTY(QString prompt READ prompt NOTIFY promptChanged)
  Q_PROPERTY(int promptLength READ promptLength NOTIFY promptChanged)
  Q_PROPERTY(QString workspaceName READ workspaceName NOTIFY workspaceChanged)
  Q_PROPERTY(QString workspaceDir READ workspaceDir NOTIFY workspaceChanged)
  Q_PROPERTY(QString schedule READ schedule NOTIFY scheduleChanged)
  Q_PROPERTY(QStringList scheduleOptions READ scheduleOptions NOTIFY scheduleChanged)
  Q_PROPERTY(QString time READ time NOTIFY timeChanged)
  Q_PROPERTY(QString modelId READ modelId NOTIFY modelChanged)
  Q_PROPERTY(QString modelLabel READ modelLabel NOTIFY modelChanged)
  Q_PROPERTY(QString modelIconUrl READ modelIconUrl NOTIFY modelChanged)
  // One map an entry: {id, label, iconUrl, chosen}; empty when no model is known ("暂无可用模型").
  Q_PROPERTY(QVariantList modelEntries READ modelEntries NOTIFY modelChanged)
  Q_PROPERTY(bool canConfirm READ canConfirm NOTIFY stateChanged)
  Q_PROPERTY(bool picking READ picking NOTIFY stateChanged)
  Q_PROPERTY(bool isOpen READ isOpen NOTIFY closed)

 public:
  static constexpr int kNameLimit = 50;
  static constexpr int kPromptLimit = 2000;
  static constexpr double kModelEntryHeight = 34;

  struct Services {
    Preferences& preferences;
    Clock& clock;
    FilePicker& files;
  };

  // With `editing` the form edits that task, without it a new task is made. The model options are read from the
  // preferences here, once.
  AutomationTaskDialogController(Services services, std::optional<AutomationTask> editing, QObject* parent = nullptr);
  ~AutomationTaskDialogController() override;

  // The engine model reference without its provider: the part after the first "/" when one stands before the
  // last character, else the whole trimmed text.
  static QString normalizeModelId(const QString& modelReference);
  // The last path component of the trimmed folder; empty for a blank one.
  static QString displayWorkspaceName(const QString& folder);
  // "每天", "工作日", "每周", with a chosen label that is none of them (an unreadable schedule's "自定义") first.
  static QStringList scheduleOptionsFor(const QString& selected);
  // The model menu's height for `count` entries (at least one): 34 each plus 16, at most 280.
  static double modelMenuHeight(int count);

  bool editMode() const { return editing_.has_value(); }
  QString title() const;
  QString confirmLabel() const;
  bool taskPaused() const { return editing_ && editing_->paused; }
  int nameLimit() const { return kNameLimit; }
  int promptLimit() const { return kPromptLimit; }
  const QString& name() const { return name_; }
  int nameLength() const;
  const QString& prompt() const { return prompt_; }
  int promptLength() const;
  QString workspaceName() const { return displayWorkspaceName(workspaceDir_); }
  const QString& workspaceDir() const { return workspaceDir_; }
  const QString& schedule() const { return schedule_; }
  QStringList scheduleOptions() const { return scheduleOptionsFor(schedule_); }
  const QString& time() const { return time_; }
  const QString& modelId() const { return modelId_; }
  // "未选择模型" without a model; else the option's name, or the id when the name is blank or no option has it.
  QString modelLabel() const;
  // The chosen option's icon address; empty when it has none (the built-in icon is drawn).
  QString modelIconUrl() const;
  QVariantList modelEntries() const;
  const QList<ChatModelOption>& modelOptions() const { return options_; }
  bool canConfirm() const;
  bool picking() const { return picking_; }
  bool isOpen() const { return open_; }
  // The form is being destroyed (its waiter is resumed from the destructor).
  bool isGoing() const { return going_; }

  // What the field keeps after the user changed its text to `text` (the field shows it when it differs): input
  // beyond the limit is refused, or cut when the text was not full yet.
  Q_INVOKABLE QString setName(const QString& text);
  Q_INVOKABLE QString setPrompt(const QString& text);
  // The folder panel; a chosen path replaces the folder, a cancelled panel changes nothing.
  Q_INVOKABLE void pickWorkspace();
  QCoro::Task<void> pickWorkspaceTask();
  // Forgets the folder: a new default folder is made on confirm.
  Q_INVOKABLE void clearWorkspace();
  // A menu entry: the trimmed id becomes the chosen model and the application's selected model, unless it is
  // empty or already chosen.
  Q_INVOKABLE void selectModel(const QString& id);
  Q_INVOKABLE void selectSchedule(const QString& label);
  // "HH:mm" from the time popup.
  Q_INVOKABLE void selectTime(const QString& hhmm);

  // The time popup: its columns, where each starts ({hour, minute} indices of the chosen time, 08:00 when it
  // cannot be read) and what "此刻" chooses (the clock's local hour and minute).
  Q_INVOKABLE static QStringList hourTexts();
  Q_INVOKABLE static QStringList minuteTexts();
  Q_INVOKABLE QVariantMap timePickerStart() const;
  Q_INVOKABLE QVariantMap currentTimeParts() const;
  // resolvePopupPosition for QML; `field` with a zero size counts as not laid out.
  Q_INVOKABLE static QPointF popupPosition(QRectF field, QSizeF window, double height, double width,
                                           bool alignBottomToFieldTop, bool alignLeftToField);
  Q_INVOKABLE static double menuHeight(int count) { return modelMenuHeight(count); }

  // Completes with the draft when canConfirm holds; otherwise nothing happens.
  Q_INVOKABLE void confirm();
  // The close button, "取消" and a tap outside.
  Q_INVOKABLE void dismiss();
  // "删除" and "暂停"/"继续" of an existing task.
  Q_INVOKABLE void requestDelete();
  Q_INVOKABLE void requestTogglePaused();

  // The form's answer; settled once.
  QCoro::Task<AutomationTaskDialogOutcome> result();

 signals:
  void nameChanged();
  void promptChanged();
  void workspaceChanged();
  void scheduleChanged();
  void timeChanged();
  void modelChanged();
  void stateChanged();
  // The form completed: the view closes.
  void closed();

 private:
  void loadModelOptions();
  void finish(AutomationTaskDialogOutcome outcome);
  const ChatModelOption* chosenOption() const;

  Services services_;
  std::optional<AutomationTask> editing_;
  QString name_;
  QString prompt_;
  QString workspaceDir_;
  QString schedule_;
  QString time_;
  QString modelId_;
  QList<ChatModelOption> options_;
  bool picking_ = false;
  bool open_ = true;
  bool going_ = false;
  Completion<AutomationTaskDialogOutcome> done_;
};

}  // namespace dorvane
