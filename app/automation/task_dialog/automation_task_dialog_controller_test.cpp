// The scheduled-task form without a screen: how it starts for a new and an edited task, the model options from
// the stored model list, the limits of its fields, the folder, and what each way of closing it answers.
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "automation/task_dialog/automation_task_dialog_controller.h"
#include "backend/local_paths.h"
#include "backend/sorvell_service.h"
#include "common/fake_file_picker.h"
#include "testing/task_runner.h"
#include "testing/temp_preferences.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;
using Kind = AutomationTaskDialogOutcome::Kind;

// Two of the five entries survive. The second has a padded id and a blank name, to check trimming
// and the label falling back to the id; the third repeats an id under another name, to show that
// the first entry wins.
const QString kModelList = uR"([
  {"id": "qwen-max", "name": "通义千问 Max", "modelIconUrl": "https://icons.example/qwen.png"},
  {"id": " deepseek-v3 ", "name": "  "},
  {"id": "qwen-max", "name": "重复的"},
  {"id": "", "name": "无编号"},
  "not a map"
])"_s;

// An edited task chosen for its awkward values: a label outside the three standard choices, a time
// that cannot be parsed, a model with its provider in front, and a folder ending in a slash. Name,
// prompt and model are usable, so the form can be confirmed without any edit.
AutomationTask customTask() {
  return AutomationTask{.id = u"job-1"_s,
                        .name = u"每日案件简报"_s,
                        .prompt = u"汇总昨日新增案件"_s,
                        .schedule = u"*/15 * * * *"_s,
                        .scheduleLabel = u"自定义"_s,
                        .timeLabel = u"--:--"_s,
                        .model = u"openai-compatible/deepseek-v3"_s,
                        .paused = true,
                        .workspaceDir = u"/home/lawyer/Vellomir/案件简报/"_s};
}

// The controller keeps references to the preferences, the clock and the picker. It is therefore
// declared last, so that it is destroyed first, while they still exist.
struct Form {
  testing::TempPreferences prefs;
  testing::VirtualClock clock{QDateTime(QDate(2026, 3, 2), QTime(14, 7, 30))};
  FakeFilePicker picker;
  std::unique_ptr<AutomationTaskDialogController> form;

  // Writes the preferences before open constructs the controller, which reads the model list only
  // once. Passing nullopt leaves a key unset, which differs from storing an empty text.
  explicit Form(std::optional<QString> modelList = kModelList, std::optional<QString> selected = std::nullopt) {
    if (modelList) prefs.setText(QString::fromLatin1(kSorvellModelListKey), *modelList);
    if (selected) prefs.setText(QString::fromLatin1(kSorvellSelectedModelIdKey), *selected);
  }
  AutomationTaskDialogController& open(std::optional<AutomationTask> editing = std::nullopt) {
    form = std::make_unique<AutomationTaskDialogController>(
        AutomationTaskDialogController::Services{.preferences = prefs.preferences(), .clock = clock, .files = picker},
        std::move(editing));
    return *form;
  }
  QString selectedModel() {
    // The marker keeps a key that was never written apart from one holding an empty text.
    return prefs.storedText(QString::fromLatin1(kSorvellSelectedModelIdKey)).value_or(u"<none>"_s);
  }
};

TEST(AutomationTaskDialogControllerTest, ANewTaskStartsDailyAtEightWithTheApplicationsModel) {
  // The selected model is the second option, so choosing it cannot be mistaken for the fallback to
  // the first.
  Form f(kModelList, u"deepseek-v3"_s);
  AutomationTaskDialogController& form = f.open();
  EXPECT_EQ(form.title(), u"新建定时任务"_s);
  EXPECT_EQ(form.confirmLabel(), u"确认"_s);
  EXPECT_EQ(form.schedule(), u"每天"_s);
  EXPECT_EQ(form.scheduleOptions(), (QStringList{u"每天"_s, u"工作日"_s, u"每周"_s}));
  EXPECT_EQ(form.time(), u"08:00"_s);
  EXPECT_EQ(form.workspaceName(), u""_s);
  EXPECT_EQ(form.modelId(), u"deepseek-v3"_s);
  EXPECT_EQ(form.modelLabel(), u"deepseek-v3"_s) << "a blank name shows the id";
  EXPECT_EQ(form.modelIconUrl(), u""_s);
  // Options: trimmed ids, blank and repeated ids and non-maps dropped, in list order.
  ASSERT_EQ(form.modelOptions().size(), 2);
  EXPECT_EQ(form.modelOptions()[0].id, u"qwen-max"_s);
  EXPECT_EQ(form.modelOptions()[0].name, u"通义千问 Max"_s);
  EXPECT_EQ(form.modelOptions()[1].id, u"deepseek-v3"_s);
  const QVariantMap second = form.modelEntries().at(1).toMap();
  EXPECT_EQ(second.value(u"label"_s).toString(), u"deepseek-v3"_s);
  EXPECT_TRUE(second.value(u"chosen"_s).toBool());
  EXPECT_FALSE(form.canConfirm()) << "name and prompt are still empty";
}

TEST(AutomationTaskDialogControllerTest, WithoutTheSelectedModelInTheListTheFirstIsChosen) {
  // A new task brings no model of its own and the stored selection is not in the list, which
  // leaves only the last fallback, the first option.
  Form f(kModelList, u"gone-model"_s);
  EXPECT_EQ(f.open().modelId(), u"qwen-max"_s);
  EXPECT_EQ(f.form->modelLabel(), u"通义千问 Max"_s);
  EXPECT_EQ(f.form->modelIconUrl(), u"https://icons.example/qwen.png"_s);
}

TEST(AutomationTaskDialogControllerTest, EditingACustomTaskKeepsItsLabelFirstAndStartsAtEight) {
  // The application's model differs from the task's on purpose: ending up with "deepseek-v3" shows
  // that the task's own model comes first.
  Form f(kModelList, u"qwen-max"_s);
  AutomationTaskDialogController& form = f.open(customTask());
  EXPECT_EQ(form.title(), u"编辑定时任务"_s);
  EXPECT_EQ(form.confirmLabel(), u"保存"_s);
  EXPECT_TRUE(form.taskPaused());
  EXPECT_EQ(form.name(), u"每日案件简报"_s);
  EXPECT_EQ(form.prompt(), u"汇总昨日新增案件"_s);
  EXPECT_EQ(form.workspaceName(), u"案件简报"_s) << "the last component, a trailing slash ignored";
  EXPECT_EQ(form.schedule(), u"自定义"_s);
  EXPECT_EQ(form.scheduleOptions(), (QStringList{u"自定义"_s, u"每天"_s, u"工作日"_s, u"每周"_s}));
  EXPECT_EQ(form.time(), u"08:00"_s);
  EXPECT_EQ(form.timePickerStart(), (QVariantMap{{u"hour"_s, 8}, {u"minute"_s, 0}}));
  EXPECT_EQ(form.modelId(), u"deepseek-v3"_s) << "the task's own model is kept while the list has it";

  // The wait starts before the form is answered, so the check after confirm also shows that
  // finishing resumes a waiter at once.
  testing::RunningTask<AutomationTaskDialogOutcome> answer(form.result());
  form.confirm();
  ASSERT_TRUE(answer.finished());
  const AutomationTaskDialogOutcome& outcome = *answer.outcome().result;
  ASSERT_EQ(outcome.kind, Kind::saved);
  EXPECT_EQ(outcome.draft->scheduleType, u"自定义"_s);
  EXPECT_EQ(outcome.draft->timeLabel, u"08:00"_s);
  EXPECT_EQ(outcome.draft->modelId, u"deepseek-v3"_s);
  // The trailing slash is ignored only for the displayed name; the draft carries the folder
  // unchanged.
  EXPECT_EQ(outcome.draft->workspaceDir, u"/home/lawyer/Vellomir/案件简报/"_s);
}

TEST(AutomationTaskDialogControllerTest, ATaskWhoseModelLeftTheListSavesWithTheApplicationsModel) {
  Form f(kModelList, u"deepseek-v3"_s);
  AutomationTask task = customTask();
  // This id is missing from the list, so the application's model takes over. That one is the
  // second option, which rules out the fallback to the first.
  task.model = u"openai-compatible/retired-model"_s;
  AutomationTaskDialogController& form = f.open(task);
  EXPECT_EQ(form.modelId(), u"deepseek-v3"_s);
  testing::RunningTask<AutomationTaskDialogOutcome> answer(form.result());
  form.confirm();
  ASSERT_TRUE(answer.finished());
  EXPECT_EQ(answer.outcome().result->draft->modelId, u"deepseek-v3"_s);
}

TEST(AutomationTaskDialogControllerTest, NoUsableModelListKeepsConfirmOff) {
  // The cases are a missing list, an empty array, an object where an array is expected, and text
  // that is not JSON. Each must yield no options, and neither the stored selection nor the task's
  // own model may be used without an option to match.
  for (const std::optional<QString>& list : {std::optional<QString>(), std::optional<QString>(u"[]"_s),
                                             std::optional<QString>(u"{\"id\": \"x\"}"_s),
                                             std::optional<QString>(u"not json"_s)}) {
    Form f(list, u"qwen-max"_s);
    AutomationTaskDialogController& form = f.open(customTask());
    // With name, prompt and time all filled, the missing model is the only thing left that can
    // hold confirm back.
    form.setName(u"名称"_s);
    form.setPrompt(u"提示"_s);
    EXPECT_EQ(form.modelId(), u""_s) << list.value_or(u"<missing>"_s).toStdString();
    EXPECT_EQ(form.modelLabel(), u"未选择模型"_s);
    EXPECT_TRUE(form.modelEntries().isEmpty());
    EXPECT_FALSE(form.canConfirm());
    testing::RunningTask<AutomationTaskDialogOutcome> answer(form.result());
    form.confirm();
    EXPECT_FALSE(answer.finished()) << "confirm does nothing while it is off";
  }
}

// The model list is stored as the backend sent it: one entry with a field of the wrong type must not leave the
// dialog without models (and so without a way to confirm).
TEST(AutomationTaskDialogControllerTest, AMalformedModelEntryIsSkippedAndTheOthersStayOffered) {
  // The number in "name" drops the whole first entry along with its id, so the stored selection
  // "qwen-max" no longer matches anything and the fallback applies.
  Form f(uR"([{"id": "qwen-max", "name": 7}, {"id": "deepseek-v3", "name": "DeepSeek V3"}])"_s, u"qwen-max"_s);
  AutomationTaskDialogController& form = f.open();
  ASSERT_EQ(form.modelOptions().size(), 1);
  EXPECT_EQ(form.modelId(), u"deepseek-v3"_s) << "the selected model's entry was the bad one: the first remaining";
  form.setName(u"名称"_s);
  form.setPrompt(u"提示"_s);
  EXPECT_TRUE(form.canConfirm());
}

TEST(AutomationTaskDialogControllerTest, ConfirmNeedsANameAPromptAndAModelThatAreNotBlank) {
  Form f;
  AutomationTaskDialogController& form = f.open();
  // All four edits below change their field and so emit the signal; the check at the end asks only
  // for at least three.
  QSignalSpy state(&form, &AutomationTaskDialogController::stateChanged);
  form.setName(u"   "_s);
  form.setPrompt(u"\n\t "_s);
  EXPECT_FALSE(form.canConfirm());
  // Spaces around real text do not block confirming. The field keeps them while the user types,
  // and they are trimmed only when the draft is made.
  form.setName(u" 周报 "_s);
  EXPECT_FALSE(form.canConfirm());
  form.setPrompt(u"  整理本周的庭审安排\n"_s);
  EXPECT_TRUE(form.canConfirm());
  EXPECT_GE(state.count(), 3);
}

TEST(AutomationTaskDialogControllerTest, TheFiftyFirstCharacterOfANameIsRefused) {
  Form f;
  AutomationTaskDialogController& form = f.open();
  // The family emoji is several code points joined into one cluster: 49 + 1 = 50 characters,
  // although the string holds 49 + 8 = 57 UTF-16 units. A limit counted in units would refuse it.
  const QString fifty = QString(49, u'案') + u"👨‍👩‍👧"_s;
  EXPECT_EQ(form.setName(fifty), fifty);
  EXPECT_EQ(form.nameLength(), 50);
  // Created after the first setName, so it would count only a change caused by the refused
  // character.
  QSignalSpy changed(&form, &AutomationTaskDialogController::nameChanged);
  EXPECT_EQ(form.setName(fifty + u"x"_s), fifty) << "the field is told to show the kept text";
  EXPECT_EQ(form.name(), fifty);
  EXPECT_EQ(form.nameLength(), 50);
  EXPECT_EQ(changed.count(), 0);
  // Composition text arrives whole when it ends and is cut like a paste.
  form.setName(u"abc"_s);
  // The field holds 3 characters here and is not full, so the text is cut instead of refused: 3 +
  // 47 = 50, and the last 13 of the 60 added characters are lost.
  EXPECT_EQ(form.setName(u"abc"_s + QString(60, u'字')), u"abc"_s + QString(47, u'字'));
}

TEST(AutomationTaskDialogControllerTest, ThePromptCountsClustersUpToTwoThousand) {
  Form f;
  AutomationTaskDialogController& form = f.open();
  // A letter and a combining accent: two UTF-16 units, one counted character.
  const QString accented = u"e\u0301"_s;
  // The thumb with its skin tone is one cluster of four units, so the prompt is exactly full at
  // 1999 + 1 characters while holding 1999 * 2 + 4 = 4002 units.
  form.setPrompt(accented.repeated(1999) + u"👍🏽"_s);
  EXPECT_EQ(form.promptLength(), 2000);
  EXPECT_EQ(form.prompt().size(), 1999 * 2 + 4) << "4000-odd UTF-16 units still count as 2000 characters";
  // One more character on a full prompt is refused, so the count stays where it was.
  form.setPrompt(form.prompt() + u"!"_s);
  EXPECT_EQ(form.promptLength(), 2000);
}

TEST(AutomationTaskDialogControllerTest, PickingAModelStoresItAndCancellingKeepsItStored) {
  Form f(kModelList, u"qwen-max"_s);
  AutomationTaskDialogController& form = f.open();
  QSignalSpy changed(&form, &AutomationTaskDialogController::modelChanged);
  form.selectModel(u"  "_s);
  form.selectModel(u"qwen-max"_s);
  EXPECT_EQ(changed.count(), 0) << "blank or the same id changes nothing";
  // The padding must be gone from both the chosen id and the stored one, or neither would match an
  // option.
  form.selectModel(u" deepseek-v3 "_s);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(form.modelId(), u"deepseek-v3"_s);
  testing::RunningTask<AutomationTaskDialogOutcome> answer(form.result());
  form.dismiss();
  ASSERT_TRUE(answer.finished());
  EXPECT_EQ(answer.outcome().result->kind, Kind::dismissed);
  EXPECT_FALSE(answer.outcome().result->draft.has_value());
  // Dismissing discards the draft but does not take back the stored selection.
  EXPECT_EQ(f.selectedModel(), u"deepseek-v3"_s);
}

TEST(AutomationTaskDialogControllerTest, ANewTaskWithoutAFolderGetsADefaultFolderMadeAtConfirm) {
  // No selected model is stored, so the draft further down is expected to carry the first option,
  // "qwen-max".
  Form f;
  AutomationTaskDialogController& form = f.open();
  form.setName(u" 周报 "_s);
  form.setPrompt(u" 整理本周的庭审安排 "_s);
  form.selectSchedule(u"工作日"_s);
  // The hour has a single digit, to show that the accepted time is stored with two.
  form.selectTime(u"9:05"_s);
  EXPECT_EQ(form.time(), u"09:05"_s);
  f.clock.advance(std::chrono::seconds(95));  // the folder is named when the user confirms, not at opening
  testing::RunningTask<AutomationTaskDialogOutcome> answer(form.result());
  form.confirm();
  ASSERT_TRUE(answer.finished());
  const AutomationTaskDraft draft = *answer.outcome().result->draft;
  EXPECT_EQ(draft.name, u"周报"_s);
  EXPECT_EQ(draft.prompt, u"整理本周的庭审安排"_s);
  EXPECT_EQ(draft.scheduleType, u"工作日"_s);
  EXPECT_EQ(draft.timeLabel, u"09:05"_s);
  EXPECT_EQ(draft.modelId, u"qwen-max"_s);
  // The clock starts at 14:07:30, and 95 seconds later it is 14:09:05. Only the end of the path is
  // compared, because the part before it depends on the machine.
  const QDateTime confirmedAt = QDateTime(QDate(2026, 3, 2), QTime(14, 9, 5)).toLocalTime();
  EXPECT_TRUE(draft.workspaceDir.endsWith(u"/Vellomir/"_s + confirmedAt.toString(u"yyyy-MM-dd-HH-mm-ss"_s)))
      << draft.workspaceDir.toStdString();
  EXPECT_FALSE(form.isOpen());
}

TEST(AutomationTaskDialogControllerTest, TheFolderBoxTakesAChosenFolderAndForgetsItWhenCleared) {
  Form f;
  AutomationTaskDialogController& form = f.open(customTask());
  // An empty answer is how the picker reports a cancelled panel.
  f.picker.folderAnswer = u""_s;
  // Runs the task itself instead of pickWorkspace, which starts it detached, so that the pick is
  // complete before the checks.
  testing::runTask(form.pickWorkspaceTask());
  EXPECT_EQ(form.workspaceName(), u"案件简报"_s) << "a cancelled panel changes nothing";
  f.picker.folderAnswer = u"/srv/cases/甲公司"_s;
  testing::runTask(form.pickWorkspaceTask());
  EXPECT_EQ(form.workspaceDir(), u"/srv/cases/甲公司"_s);
  EXPECT_EQ(form.workspaceName(), u"甲公司"_s);
  EXPECT_FALSE(form.picking());
  // Clearing does not bring back the folder the edited task came with; the confirm below must
  // produce a default one instead.
  form.clearWorkspace();
  EXPECT_EQ(form.workspaceName(), u""_s);
  testing::RunningTask<AutomationTaskDialogOutcome> answer(form.result());
  form.confirm();
  ASSERT_TRUE(answer.finished());
  EXPECT_TRUE(answer.outcome().result->draft->workspaceDir.contains(u"/Vellomir/"_s)) << "a fresh default folder";
}

TEST(AutomationTaskDialogControllerTest, DeleteAndPauseAnswerOnceAndOnlyForAnExistingTask) {
  {
    // Without a task to edit both requests return early and the form stays open, so its waiter is
    // not resumed.
    Form f;
    AutomationTaskDialogController& form = f.open();
    testing::RunningTask<AutomationTaskDialogOutcome> answer(form.result());
    form.requestDelete();
    form.requestTogglePaused();
    EXPECT_FALSE(answer.finished()) << "a new task has neither";
  }
  const struct {
    void (AutomationTaskDialogController::*press)();
    Kind kind;
  } cases[] = {{&AutomationTaskDialogController::requestDelete, Kind::deleteRequested},
               {&AutomationTaskDialogController::requestTogglePaused, Kind::pauseToggled}};
  // After the first answer the form is pressed twice more. The task's fields would allow a
  // confirm, so only the closed state can stop it; the first kind must stand and closed must be
  // emitted once.
  for (const auto& c : cases) {
    Form f;
    AutomationTaskDialogController& form = f.open(customTask());
    QSignalSpy closed(&form, &AutomationTaskDialogController::closed);
    testing::RunningTask<AutomationTaskDialogOutcome> answer(form.result());
    (form.*c.press)();
    form.dismiss();
    form.confirm();
    ASSERT_TRUE(answer.finished());
    EXPECT_EQ(answer.outcome().result->kind, c.kind);
    EXPECT_FALSE(answer.outcome().result->draft.has_value());
    EXPECT_EQ(closed.count(), 1);
  }
}

TEST(AutomationTaskDialogControllerTest, AFormThatGoesUnansweredAnswersDismissed) {
  Form f;
  f.open();
  testing::RunningTask<AutomationTaskDialogOutcome> answer(f.form->result());
  // Destroying the form resolves the waiting answer from its destructor. The waiter holds its own
  // copy of the completion, so it can be read after the form is gone.
  f.form.reset();
  ASSERT_TRUE(answer.finished());
  EXPECT_EQ(answer.outcome().result->kind, Kind::dismissed);
}

TEST(AutomationTaskDialogControllerTest, TheTimePopupsNowIsTheClocksLocalTime) {
  Form f;
  AutomationTaskDialogController& form = f.open();
  // The expected values go through the same conversion to local time, so the test does not depend
  // on the machine's time zone.
  const QTime local = f.clock.now().toLocalTime().time();
  EXPECT_EQ(form.currentTimeParts(), (QVariantMap{{u"hour"_s, local.hour()}, {u"minute"_s, local.minute()}}));
  EXPECT_EQ(AutomationTaskDialogController::hourTexts().size(), 24);
  EXPECT_EQ(AutomationTaskDialogController::hourTexts().first(), u"00"_s);
  EXPECT_EQ(AutomationTaskDialogController::minuteTexts().last(), u"59"_s);
  // Hours end at 23, so this text is refused and the initial time stays.
  form.selectTime(u"24:00"_s);
  EXPECT_EQ(form.time(), u"08:00"_s) << "an unreadable time is ignored";
}

TEST(AutomationTaskDialogControllerTest, ModelReferencesLoseTheirProviderAndMenusTheirExcessHeight) {
  // The cases cover surrounding spaces, a second slash that belongs to the id, no slash at all, a
  // slash with nothing after it, and empty text.
  const struct {
    QString reference;
    QString id;
  } ids[] = {{u" openai-compatible/qwen-max "_s, u"qwen-max"_s},
             {u"openai-compatible/org/model"_s, u"org/model"_s},
             {u"plain-id"_s, u"plain-id"_s},
             {u"trailing/"_s, u"trailing/"_s},
             {u""_s, u""_s}};
  for (const auto& c : ids) EXPECT_EQ(AutomationTaskDialogController::normalizeModelId(c.reference), c.id);
  // An empty menu still gets the height of one entry, 34 + 16 = 50. Twenty entries would need 20 *
  // 34 + 16 = 696 and are capped.
  EXPECT_EQ(AutomationTaskDialogController::modelMenuHeight(0), 50);
  EXPECT_EQ(AutomationTaskDialogController::modelMenuHeight(3), 118);
  EXPECT_EQ(AutomationTaskDialogController::modelMenuHeight(20), 280);
}

}  // namespace
}  // namespace dorvane
