/*
 * Holds a scheduled-task form's values while it is open, checks each edit against its field's rule
 * and turns the values into a draft on confirm. The constructor fills the fields from the edited
 * task or from defaults, and the stored model list then settles which model is chosen. Confirming,
 * dismissing, deleting and pausing all end in finish, which clears open_ and settles done_, so a
 * later ending finds the form closed. Callers of result wait on done_, which the destructor also
 * resolves. Picking a folder suspends, so that path must cope with the form closing or being
 * destroyed in the meantime.
 */
#include "automation/task_dialog/automation_task_dialog_controller.h"

#include <algorithm>

#include <QPointer>

#include "common/grapheme_limit.h"
#include "automation/task_dialog/popup_placement.h"
#include "automation/tasks/automation_schedule.h"
#include "backend/runtime_model.h"
#include "backend/local_paths.h"
#include "backend/preferences.h"
#include "backend/sorvell_service.h"
#include "common/clock.h"
#include "common/file_picker.h"
#include "common/uncaught_errors.h"

namespace dorvane {

using namespace Qt::StringLiterals;

namespace {

const QString kDaily = u"每天"_s;

QString twoDigits(int value) { return u"%1"_s.arg(value, 2, 10, QLatin1Char('0')); }

}  // namespace

AutomationTaskDialogController::AutomationTaskDialogController(Services services,
                                                               std::optional<AutomationTask> editing, QObject* parent)
    : QObject(parent), services_(services), editing_(std::move(editing)) {
  if (editing_) {
    name_ = editing_->name;
    prompt_ = editing_->prompt;
    workspaceDir_ = editing_->workspaceDir;
    schedule_ = editing_->scheduleLabel;
    // The provider is dropped here because the option ids it is compared with carry none:
    // "openai-compatible/deepseek-v3" becomes "deepseek-v3".
    modelId_ = normalizeModelId(editing_->model);
  }
  // Covers both a new task and an edited one with an empty label. Together with selectSchedule
  // refusing empty text, it keeps schedule_ non-empty, which is why canConfirm does not check it.
  if (schedule_.isEmpty()) schedule_ = kDaily;
  // A label that cannot be read, such as "--:--", becomes 08:00, so an edited task with such a
  // label can still be confirmed.
  time_ = parseTimeLabelOrDefault(editing_ ? editing_->timeLabel : u"08:00"_s).hhmm();
  // Must come after modelId_ is set: the task's own model is kept only if it is found in the list,
  // and otherwise replaced.
  loadModelOptions();
}

AutomationTaskDialogController::~AutomationTaskDialogController() {
  // A caller still waiting is told the form was dismissed.
  open_ = false;
  // Set before resolve, which resumes the waiter inside this destructor; the waiter can then tell
  // through isGoing that the form must not be used further. resolve also runs after a normal
  // ending, so done_ has to accept a second call.
  going_ = true;
  done_.resolve(AutomationTaskDialogOutcome{.kind = AutomationTaskDialogOutcome::Kind::dismissed, .draft = {}});
}

QString AutomationTaskDialogController::normalizeModelId(const QString& modelReference) {
  const QString trimmed = modelReference.trimmed();
  const qsizetype slash = trimmed.indexOf(QLatin1Char('/'));
  // Only the first slash splits, so "a/org/model" gives "org/model". In "trailing/" the slash is
  // the last character, nothing would remain after it, and the text is kept whole.
  if (slash >= 0 && slash < trimmed.size() - 1) return trimmed.mid(slash + 1);
  return trimmed;
}

QString AutomationTaskDialogController::displayWorkspaceName(const QString& folder) {
  QString path = folder.trimmed();
  while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
  if (path.isEmpty()) return {};
  // Without a slash lastIndexOf gives -1, so mid starts at 0 and the whole text is the name.
  return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QStringList AutomationTaskDialogController::scheduleOptionsFor(const QString& selected) {
  QStringList options{kDaily, u"工作日"_s, u"每周"_s};
  if (!selected.isEmpty() && !options.contains(selected)) options.prepend(selected);
  return options;
}

double AutomationTaskDialogController::modelMenuHeight(int count) {
  // Seven entries need 7 * 34 + 16 = 254; eight would need 288 and are held at 280.
  return std::min(280.0, std::max(1, count) * kModelEntryHeight + 16);
}

QString AutomationTaskDialogController::title() const { return editMode() ? u"编辑定时任务"_s : u"新建定时任务"_s; }

QString AutomationTaskDialogController::confirmLabel() const { return editMode() ? u"保存"_s : u"确认"_s; }

int AutomationTaskDialogController::nameLength() const { return countGraphemes(name_); }

int AutomationTaskDialogController::promptLength() const { return countGraphemes(prompt_); }

void AutomationTaskDialogController::loadModelOptions() {
  options_ = parseChatModelOptions(services_.preferences.getString(QString::fromLatin1(kSorvellModelListKey))
                                       .value_or(QString()));
  const QString selected =
      services_.preferences.getString(QString::fromLatin1(kSorvellSelectedModelIdKey)).value_or(QString()).trimmed();
  const auto hasOption = [this](const QString& id) {
    return !id.isEmpty() && std::any_of(options_.cbegin(), options_.cend(),
                                        [&id](const ChatModelOption& option) { return option.id == id; });
  };
  // The order of preference is the model already in modelId_, then the application's selected
  // model, then the first option. With no options the id becomes empty, which keeps confirm off.
  if (!hasOption(modelId_)) {
    if (hasOption(selected)) {
      modelId_ = selected;
    } else {
      modelId_ = options_.isEmpty() ? QString() : options_.first().id;
    }
  }
}

const ChatModelOption* AutomationTaskDialogController::chosenOption() const {
  for (const ChatModelOption& option : options_) {
    if (option.id == modelId_) return &option;
  }
  // Reached when no option has the id, for instance after selectModel was given one outside the
  // list, since it does not check membership. A returned pointer points into options_, which is
  // filled only during construction.
  return nullptr;
}

QString AutomationTaskDialogController::modelLabel() const {
  if (modelId_.isEmpty()) return u"未选择模型"_s;
  const ChatModelOption* option = chosenOption();
  return option ? option->label() : modelId_;
}

QString AutomationTaskDialogController::modelIconUrl() const {
  const ChatModelOption* option = chosenOption();
  return option ? option->iconUrl : QString();
}

QVariantList AutomationTaskDialogController::modelEntries() const {
  QVariantList entries;
  for (const ChatModelOption& option : options_) {
    entries.append(QVariantMap{{u"id"_s, option.id},
                               {u"label"_s, option.label()},
                               {u"iconUrl"_s, option.iconUrl},
                               {u"chosen"_s, option.id == modelId_}});
  }
  return entries;
}

// QML rereads this on stateChanged, so the setters of name, prompt, model and time emit it beside
// their own signal. A further condition here needs the same from its setter.
bool AutomationTaskDialogController::canConfirm() const {
  return open_ && !name_.trimmed().isEmpty() && !prompt_.trimmed().isEmpty() && !modelId_.trimmed().isEmpty() &&
         !time_.isEmpty();
}

QString AutomationTaskDialogController::setName(const QString& text) {
  // Refused input leaves kept equal to name_, so no signal fires and the caller learns of the
  // refusal only from the returned text.
  const QString kept = limitGraphemeInput(name_, text, kNameLimit);
  if (kept != name_) {
    name_ = kept;
    emit nameChanged();
    emit stateChanged();
  }
  return name_;
}

QString AutomationTaskDialogController::setPrompt(const QString& text) {
  const QString kept = limitGraphemeInput(prompt_, text, kPromptLimit);
  if (kept != prompt_) {
    prompt_ = kept;
    emit promptChanged();
    emit stateChanged();
  }
  return prompt_;
}

void AutomationTaskDialogController::pickWorkspace() { startDetached(pickWorkspaceTask()); }

QCoro::Task<void> AutomationTaskDialogController::pickWorkspaceTask() {
  if (picking_ || !open_) co_return;
  picking_ = true;
  emit stateChanged();
  // The form may be destroyed while the panel is open, so after the co_await its members are
  // reached only through this pointer, and only once it has been checked.
  QPointer<AutomationTaskDialogController> self(this);
  FilePicker& files = services_.files;
  QString chosen;
  std::exception_ptr failure;
  try {
    auto asked = files.chooseFolder(u"选择工作空间"_s, workspaceDir_);
    chosen = co_await std::move(asked);
  } catch (...) {
    // Held back rather than thrown at once, so that picking_ is cleared first; otherwise a failed
    // panel would block every later pick.
    failure = std::current_exception();
  }
  if (self) self->picking_ = false;
  // A failing panel keeps the folder; the failure goes to the application's error report.
  if (failure) {
    if (self) emit self->stateChanged();
    std::rethrow_exception(failure);
  }
  if (!self) co_return;
  // A folder that arrives after the form has completed is dropped, and an empty answer means the
  // panel was cancelled.
  if (self->open_ && !chosen.isEmpty() && chosen != self->workspaceDir_) {
    self->workspaceDir_ = chosen;
    emit self->workspaceChanged();
  }
  emit self->stateChanged();
}

void AutomationTaskDialogController::clearWorkspace() {
  if (workspaceDir_.isEmpty()) return;
  workspaceDir_.clear();
  emit workspaceChanged();
}

void AutomationTaskDialogController::selectModel(const QString& id) {
  const QString trimmed = id.trimmed();
  if (!open_ || trimmed.isEmpty() || trimmed == modelId_) return;
  modelId_ = trimmed;
  emit modelChanged();
  emit stateChanged();
  startDetached(storeSelectedModelId(services_.preferences, trimmed));
}

void AutomationTaskDialogController::selectSchedule(const QString& label) {
  if (!open_ || label.isEmpty() || label == schedule_) return;
  schedule_ = label;
  emit scheduleChanged();
}

void AutomationTaskDialogController::selectTime(const QString& hhmm) {
  const std::optional<TimeLabelParts> parts = parseTimeLabel(hhmm);
  if (!open_ || !parts) return;
  // Comparing the normalized form means "9:05" counts as the same time as a stored "09:05" and
  // emits nothing.
  const QString chosen = parts->hhmm();
  if (chosen == time_) return;
  time_ = chosen;
  emit timeChanged();
  emit stateChanged();
}

QStringList AutomationTaskDialogController::hourTexts() {
  QStringList hours;
  for (int hour = 0; hour < 24; ++hour) hours.append(twoDigits(hour));
  return hours;
}

QStringList AutomationTaskDialogController::minuteTexts() {
  QStringList minutes;
  for (int minute = 0; minute < 60; ++minute) minutes.append(twoDigits(minute));
  return minutes;
}

QVariantMap AutomationTaskDialogController::timePickerStart() const {
  const TimeLabelParts parts = parseTimeLabelOrDefault(time_.isEmpty() ? u"08:00"_s : time_);
  // The popup uses these as indices into its 24 hour and 60 minute texts, so they must stay inside
  // both columns.
  return {{u"hour"_s, std::clamp(parts.hour, 0, 23)}, {u"minute"_s, std::clamp(parts.minute, 0, 59)}};
}

QVariantMap AutomationTaskDialogController::currentTimeParts() const {
  const QTime now = services_.clock.now().toLocalTime().time();
  return {{u"hour"_s, now.hour()}, {u"minute"_s, now.minute()}};
}

QPointF AutomationTaskDialogController::popupPosition(QRectF field, QSizeF window, double height, double width,
                                                      bool alignBottomToFieldTop, bool alignLeftToField) {
  PopupPlacementRequest request{.field = std::nullopt,
                                .window = window,
                                .height = height,
                                .width = width,
                                .alignBottomToFieldTop = alignBottomToFieldTop,
                                .alignLeftToField = alignLeftToField};
  if (field.width() > 0 && field.height() > 0) request.field = field;
  return resolvePopupPosition(request);
}

void AutomationTaskDialogController::confirm() {
  if (!canConfirm()) return;
  // The default folder is worked out from the time of confirming, not of opening. A chosen folder
  // goes into the draft exactly as it is stored.
  const QString folder =
      workspaceDir_.isEmpty() ? buildDefaultWorkspaceDirectory(services_.clock.now().toLocalTime()) : workspaceDir_;
  finish({.kind = AutomationTaskDialogOutcome::Kind::saved,
          .draft = AutomationTaskDraft{.name = name_.trimmed(),
                                       .prompt = prompt_.trimmed(),
                                       .scheduleType = schedule_,
                                       .timeLabel = time_,
                                       .modelId = modelId_.trimmed(),
                                       .workspaceDir = folder}});
}

void AutomationTaskDialogController::dismiss() {
  if (open_) finish({.kind = AutomationTaskDialogOutcome::Kind::dismissed, .draft = {}});
}

void AutomationTaskDialogController::requestDelete() {
  if (open_ && editMode()) finish({.kind = AutomationTaskDialogOutcome::Kind::deleteRequested, .draft = {}});
}

void AutomationTaskDialogController::requestTogglePaused() {
  if (open_ && editMode()) finish({.kind = AutomationTaskDialogOutcome::Kind::pauseToggled, .draft = {}});
}

void AutomationTaskDialogController::finish(AutomationTaskDialogOutcome outcome) {
  // Cleared before the signals so that a slot calling back into confirm or dismiss finds the form
  // closed. resolve comes last because it resumes the waiter, which may go on to destroy the form.
  open_ = false;
  emit stateChanged();
  emit closed();
  done_.resolve(std::move(outcome));
}

QCoro::Task<AutomationTaskDialogOutcome> AutomationTaskDialogController::result() {
  // The copy lives in the coroutine's own frame and shares its state with done_, so a waiter can
  // still receive its answer while the form is being destroyed.
  Completion<AutomationTaskDialogOutcome> done = done_;
  co_return co_await done;
}

}  // namespace dorvane
