// The scheduled-task form on screen: a new task, an edited "自定义" task, the model menu and both popups drawn
// and saved, the texts that matter, typing held at the name's limit, and the popups placed by the box.
#include <QInputMethodEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "automation/task_dialog/automation_task_dialog_controller.h"
#include "backend/sorvell_service.h"
#include "common/fake_file_picker.h"
#include "testing/rendered_screen.h"
#include "testing/task_runner.h"
#include "testing/temp_preferences.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;
using testing::RenderedScreen;

// The view finds its controller under the name taskForm, which has to match the context object
// that ShownForm hands to loadQml.
constexpr char kFormPage[] = R"(
import QtQuick
import Dorvane
Rectangle {
    color: "#F2F3F5"
    AutomationTaskDialogView {
        form: taskForm
    }
}
)";

// Each entry serves one case: the first is the stored selection, the second has a name too long
// for its label, and the third has a blank name, so the menu has to fall back on the id.
const QString kRenderModelList = uR"([
  {"id": "qwen-max", "name": "通义千问 Max"},
  {"id": "deepseek-v3", "name": "DeepSeek V3 深度求索长上下文推理模型"},
  {"id": "glm-4", "name": ""}
])"_s;

// The values are picked for what the form has to make of them: "--:--" is no time of day, the
// model id carries a prefix that the list's ids lack, paused turns the pause button into "继续", and
// only the last folder of the path is displayed.
AutomationTask renderCustomTask() {
  return AutomationTask{.id = u"job-7"_s,
                        .name = u"每周合同到期提醒"_s,
                        .prompt = u"检查本周到期的合同，列出需要续签或终止的事项，并按客户分组输出。"_s,
                        .schedule = u"0 */2 * * *"_s,
                        .scheduleLabel = u"自定义"_s,
                        .timeLabel = u"--:--"_s,
                        .model = u"openai-compatible/deepseek-v3"_s,
                        .paused = true,
                        .workspaceDir = u"/home/lawyer/Vellomir/合同管理"_s};
}

// One form with all it depends on, drawn in its own window. Members are destroyed in reverse
// order, so the screen goes first while the controller it displays still exists, and the
// controller goes before the preferences, clock and picker it was given.
struct ShownForm {
  testing::TempPreferences prefs;
  testing::VirtualClock clock{QDateTime(QDate(2026, 3, 2), QTime(14, 7, 30))};
  FakeFilePicker picker;
  std::unique_ptr<AutomationTaskDialogController> form;
  std::unique_ptr<RenderedScreen> screen;

  // Both preferences are written before the controller is made, so the model list and the
  // selection are already there when it starts. A task passed as `editing` opens the form for
  // editing, std::nullopt for a new task.
  explicit ShownForm(std::optional<AutomationTask> editing, QSize size = {900, 820}) {
    prefs.setText(QString::fromLatin1(kSorvellModelListKey), kRenderModelList);
    prefs.setText(QString::fromLatin1(kSorvellSelectedModelIdKey), u"qwen-max"_s);
    form = std::make_unique<AutomationTaskDialogController>(
        AutomationTaskDialogController::Services{.preferences = prefs.preferences(), .clock = clock, .files = picker},
        std::move(editing));
    screen = RenderedScreen::loadQml(kFormPage, {.size = size, .contextObjects = {{u"taskForm"_s, form.get()}}});
    // A constructor cannot use ASSERT, so a failed load just leaves the form unopened. Each test
    // therefore asserts isReady() before it touches the screen.
    if (!screen->isReady()) return;
    QMetaObject::invokeMethod(screen->find(u"taskDialog"_s), "open");
    screen->waitForFrame();
  }
  bool visible(const QString& name) const {
    QQuickItem* item = screen->item(name);
    return item && item->isVisible();
  }
  // The item's rectangle in window coordinates, or an empty one when no item has that name. Only
  // the origin is mapped and the size is taken as it is, so this holds for unscaled, unrotated
  // items.
  QRectF sceneRect(const QString& name) const {
    QQuickItem* item = screen->item(name);
    if (!item) return {};
    return QRectF(item->mapToScene({0, 0}), item->size());
  }
  // Calls the dialog's QML function named by `opener` and returns the popup it hands back. If the
  // call fails or returns no object, the variant holds none and the result is null, which tests
  // using the result assert against.
  QObject* openPopup(const char* opener) {
    QVariant popup;
    QMetaObject::invokeMethod(screen->find(u"taskDialog"_s), opener, Q_RETURN_ARG(QVariant, popup));
    // Past the 120 ms opening transition.
    QTest::qWait(200);
    screen->waitForFrame();
    return popup.value<QObject*>();
  }
};

// Covers the untouched form first and then types into that same form, so the second half relies on
// both fields starting empty.
TEST(AutomationTaskDialogRenderTest, ANewTaskShowsItsDefaultsAndConfirmOff) {
  ShownForm f(std::nullopt);
  ASSERT_TRUE(f.screen->isReady());
  EXPECT_EQ(f.screen->text(u"taskDialogTitle"_s), u"新建定时任务"_s);
  EXPECT_EQ(f.screen->property(u"taskNameLabel"_s, "label").toString(), u"名称 *"_s);
  EXPECT_EQ(f.screen->property(u"taskWorkspaceLabel"_s, "label").toString(), u"工作空间（可选）"_s);
  EXPECT_EQ(f.screen->property(u"taskPromptLabel"_s, "label").toString(), u"提示词 *"_s);
  EXPECT_EQ(f.screen->property(u"taskScheduleLabel"_s, "label").toString(), u"计划时间 *"_s);
  EXPECT_EQ(f.screen->property(u"taskNameField"_s, "placeholderText").toString(), u"请输入任务名称"_s);
  EXPECT_EQ(f.screen->property(u"taskPromptField"_s, "placeholderText").toString(), u"请输入提示词"_s);
  EXPECT_EQ(f.screen->text(u"taskWorkspaceText"_s), u"自动生成目录"_s);
  EXPECT_FALSE(f.visible(u"taskWorkspaceClear"_s));
  EXPECT_EQ(f.screen->text(u"taskNameCounter"_s), u"0/50"_s);
  EXPECT_EQ(f.screen->text(u"taskPromptCounter"_s), u"0/2000"_s);
  // The stored selection is the id "qwen-max"; the chip shows the name that the model list gives
  // it.
  EXPECT_EQ(f.screen->text(u"taskModelLabel"_s), u"通义千问 Max"_s);
  EXPECT_EQ(f.screen->property(u"taskScheduleBox"_s, "value").toString(), u"每天"_s);
  EXPECT_EQ(f.screen->property(u"taskTimeBox"_s, "value").toString(), u"08:00"_s);
  EXPECT_FALSE(f.visible(u"taskDeleteButton"_s));
  EXPECT_FALSE(f.visible(u"taskPauseButton"_s));
  EXPECT_EQ(f.screen->property(u"taskConfirmButton"_s, "label").toString(), u"确认"_s);
  // Name and prompt are both required and still empty.
  EXPECT_FALSE(f.screen->property(u"taskConfirmButton"_s, "active").toBool());
  // The title sits 24 inside the dialog's left edge: (900 - 596) / 2 = 152 for the edge, so the
  // title starts at 176.
  EXPECT_EQ(f.sceneRect(u"taskDialogTitle"_s).x() - 24, (900 - 596) / 2) << "596 wide, centred";
  f.screen->save(u"automation"_s, u"task_dialog_new"_s);

  // Typing past the limit keeps 50 characters; with a prompt "确认" turns on.
  QObject* name = f.screen->find(u"taskNameField"_s);
  // Key clicks are sent to the window, which passes them to the item with active focus, so the
  // field needs focus before the loop.
  QMetaObject::invokeMethod(name, "forceActiveFocus");
  for (int i = 0; i < 55; ++i) QTest::keyClick(f.screen->window(), 'a');
  EXPECT_EQ(name->property("text").toString(), QString(50, u'a'));
  // The controller has to hold the cut text as well, since a limit kept only by the field would
  // let the longer name be saved.
  EXPECT_EQ(f.form->name(), QString(50, u'a'));
  QObject* prompt = f.screen->find(u"taskPromptField"_s);
  QMetaObject::invokeMethod(prompt, "forceActiveFocus");
  for (const char key : {'h', 'e', 'l', 'l', 'o'}) QTest::keyClick(f.screen->window(), key);
  f.screen->waitForFrame();
  EXPECT_EQ(f.screen->text(u"taskNameCounter"_s), u"50/50"_s);
  EXPECT_EQ(f.screen->text(u"taskPromptCounter"_s), u"5/2000"_s);
  EXPECT_TRUE(f.screen->property(u"taskConfirmButton"_s, "active").toBool());
  f.screen->save(u"automation"_s, u"task_dialog_new_filled"_s);
}

// Input methods deliver text in two stages, and the limit may act only on the committed one.
// Cutting the running composition would break the typing of Chinese names near the limit.
TEST(AutomationTaskDialogRenderTest, ComposingTextIsCutWhenTheCompositionEnds) {
  ShownForm f(std::nullopt);
  ASSERT_TRUE(f.screen->isReady());
  QObject* name = f.screen->find(u"taskNameField"_s);
  QMetaObject::invokeMethod(name, "forceActiveFocus");
  // Leaves room for exactly two more characters.
  for (int i = 0; i < 48; ++i) QTest::keyClick(f.screen->window(), 'a');
  // Plays one input-method step: `preedit` is the text still being composed, `commit` the text
  // that becomes final. sendEvent delivers straight to the field and returns after it has handled
  // the event, so the checks can follow at once.
  const auto sendInput = [&](const QString& preedit, const QString& commit) {
    QInputMethodEvent event(preedit, {});
    event.setCommitString(commit);
    QCoreApplication::sendEvent(name, &event);
    f.screen->waitForFrame();
  };
  // The 15 composed characters would make 63 with the 48 typed, yet neither the text nor the
  // counter may count them.
  sendInput(u"ding shi ren wu"_s, u""_s);
  EXPECT_EQ(name->property("text").toString(), QString(48, u'a')) << "composition is not cut while it runs";
  EXPECT_EQ(f.screen->text(u"taskNameCounter"_s), u"48/50"_s);
  // Ends the composition with four characters, of which the first two fit: 48 + 2 = 50.
  sendInput(u""_s, u"定时任务"_s);
  EXPECT_EQ(name->property("text").toString(), QString(48, u'a') + u"定时"_s);
  EXPECT_EQ(f.form->name(), QString(48, u'a') + u"定时"_s);
  EXPECT_EQ(f.screen->text(u"taskNameCounter"_s), u"50/50"_s);
}

// Shows how stored values turn into what the form displays, then follows one task action through
// to the caller's answer.
TEST(AutomationTaskDialogRenderTest, EditingACustomTaskShowsItsValuesAndTheTaskActions) {
  ShownForm f(renderCustomTask());
  ASSERT_TRUE(f.screen->isReady());
  EXPECT_EQ(f.screen->text(u"taskDialogTitle"_s), u"编辑定时任务"_s);
  EXPECT_EQ(f.screen->property(u"taskNameField"_s, "text").toString(), u"每周合同到期提醒"_s);
  EXPECT_EQ(f.screen->text(u"taskWorkspaceText"_s), u"合同管理"_s);
  EXPECT_TRUE(f.visible(u"taskWorkspaceClear"_s));
  EXPECT_EQ(f.screen->property(u"taskScheduleBox"_s, "value").toString(), u"自定义"_s);
  // The task's "--:--" cannot be shown as a time, so the box falls back on the default of a new
  // task.
  EXPECT_EQ(f.screen->property(u"taskTimeBox"_s, "value").toString(), u"08:00"_s);
  EXPECT_TRUE(f.screen->property(u"taskModelLabel"_s, "truncated").toBool()) << "a long model name is cut at 120";
  EXPECT_LE(f.screen->item(u"taskModelLabel"_s)->width(), 120);
  EXPECT_TRUE(f.visible(u"taskDeleteButton"_s));
  EXPECT_EQ(f.screen->property(u"taskPauseButton"_s, "label").toString(), u"继续"_s) << "the task is paused";
  EXPECT_EQ(f.screen->property(u"taskConfirmButton"_s, "label").toString(), u"保存"_s);
  EXPECT_TRUE(f.screen->property(u"taskConfirmButton"_s, "active").toBool());
  f.screen->save(u"automation"_s, u"task_dialog_edit_custom"_s);

  // The answer is awaited before the click, as a real caller would do. Nothing waits between the
  // click and the check, so the form has to complete while the click is handled.
  testing::RunningTask<AutomationTaskDialogOutcome> answer(f.form->result());
  f.screen->click(u"taskDeleteButton"_s);
  ASSERT_TRUE(answer.finished());
  EXPECT_EQ(answer.outcome().result->kind, AutomationTaskDialogOutcome::Kind::deleteRequested);
  f.screen->waitForFrame();
  EXPECT_FALSE(f.visible(u"taskDialogTitle"_s)) << "the form closes with its answer";
}

// Follows a model choice from the menu to the three places it must reach: the controller, the
// chip's label and the stored preference.
TEST(AutomationTaskDialogRenderTest, TheModelMenuOpensAboveTheChipAndPicksAModel) {
  ShownForm f(std::nullopt);
  ASSERT_TRUE(f.screen->isReady());
  f.screen->click(u"taskModelChip"_s);
  QTest::qWait(50);
  f.screen->waitForFrame();
  // The entries share one object name, so findAll is needed to reach a particular one; they are
  // expected in the order of the model list.
  const QList<QObject*> entries = f.screen->findAll(u"taskModelEntry"_s);
  ASSERT_EQ(entries.size(), 3);
  EXPECT_EQ(entries[2]->property("label").toString(), u"glm-4"_s) << "a blank name shows the id";
  EXPECT_TRUE(entries[0]->property("chosen").toBool());
  const QRectF chip = f.sceneRect(u"taskModelChip"_s);
  QQuickItem* menu = f.screen->item(u"taskModelEntry"_s)->window()->contentItem();
  ASSERT_TRUE(menu);
  const QRectF first = f.sceneRect(u"taskModelEntry"_s);
  EXPECT_LT(first.y(), chip.y()) << "the menu opens above the chip";
  // Three entries of 34 plus 16 of padding make a menu 118 high. With the gap of 8 its top is 126
  // above the chip, and the first entry, 8 further down, is 118 above it.
  EXPECT_NEAR(first.y() - 8, chip.y() - (3 * 34 + 16) - 8, 1) << "its top at the chip's top less its height and 8";
  f.screen->save(u"automation"_s, u"task_dialog_model_menu"_s);

  QQuickItem* glm = qobject_cast<QQuickItem*>(entries[2]);
  // click() takes a name, which all entries share, so the third is clicked by the scene position
  // of its centre.
  QTest::mouseClick(f.screen->window(), Qt::LeftButton, {},
                    glm->mapToScene(QPointF(glm->width() / 2, glm->height() / 2)).toPoint());
  f.screen->waitForFrame();
  EXPECT_EQ(f.form->modelId(), u"glm-4"_s);
  EXPECT_EQ(f.screen->text(u"taskModelLabel"_s), u"glm-4"_s);
  // The choice outlives the form: it replaces the "qwen-max" stored at the start.
  EXPECT_EQ(f.prefs.storedText(QString::fromLatin1(kSorvellSelectedModelIdKey)), u"glm-4"_s);
}

// A custom schedule adds its own label ahead of the three regular frequencies, which makes four
// options; the position checks depend on that count.
TEST(AutomationTaskDialogRenderTest, TheFrequencyPopupListsTheCustomLabelFirstAndOpensUpward) {
  ShownForm f(renderCustomTask());
  ASSERT_TRUE(f.screen->isReady());
  f.openPopup("openSchedulePicker");
  const QList<QObject*> options = f.screen->findAll(u"taskScheduleOption"_s);
  ASSERT_EQ(options.size(), 4);
  EXPECT_EQ(options[0]->property("label").toString(), u"自定义"_s);
  // The options' parent is the list inside the popup's padding, so its edges lie 1 inside the
  // popup's own. The checks below add that 1 back.
  QQuickItem* popupBody = qobject_cast<QQuickItem*>(options[0])->parentItem();
  const QRectF box = f.sceneRect(u"taskScheduleBox"_s);
  const QRectF list = QRectF(popupBody->mapToScene({0, 0}), popupBody->size());
  EXPECT_NEAR(list.bottom() + 1 + 6, box.top(), 1) << "bottom 6 above the box (1 of padding)";
  EXPECT_NEAR(list.left() - 1, box.left(), 1);
  // Four rows of 36 give 144, with no spacing between them.
  EXPECT_EQ(list.height(), 4 * 36);
  f.screen->save(u"automation"_s, u"task_dialog_frequency_popup"_s);

  QQuickItem* weekly = qobject_cast<QQuickItem*>(options[3]);
  QTest::mouseClick(f.screen->window(), Qt::LeftButton, {},
                    weekly->mapToScene(QPointF(weekly->width() / 2, weekly->height() / 2)).toPoint());
  QTest::qWait(200);
  f.screen->waitForFrame();
  EXPECT_EQ(f.form->schedule(), u"每周"_s);
  EXPECT_EQ(f.screen->property(u"taskScheduleBox"_s, "value").toString(), u"每周"_s);
}

// The window is 1200 high so that the popup has room below its box. The popup keeps its own hour
// and minute until "确定" hands them to the form.
TEST(AutomationTaskDialogRenderTest, TheTimePopupStartsAtTheChosenTimeAndHandsBackItsChoice) {
  ShownForm f(std::nullopt, {900, 1200});
  ASSERT_TRUE(f.screen->isReady());
  // Chosen before the popup opens, because the popup takes its starting position from the form's
  // time.
  f.form->selectTime(u"21:45"_s);
  QObject* popup = f.openPopup("openTimePicker");
  ASSERT_TRUE(popup);
  EXPECT_EQ(popup->property("hourIndex").toInt(), 21);
  EXPECT_EQ(popup->property("minuteIndex").toInt(), 45);
  QObject* hours = f.screen->find(u"taskHourColumn"_s);
  QObject* minutes = f.screen->find(u"taskMinuteColumn"_s);
  // A column cannot scroll past its end, so 21 need not reach the top and only some movement is
  // required. Minute 45 is expected right at the top: 45 rows of 30 make 1350.
  EXPECT_GT(hours->property("contentY").toDouble(), 0) << "the hour column starts scrolled towards 21";
  EXPECT_NEAR(minutes->property("contentY").toDouble(), 45 * 30, 1);
  const QRectF box = f.sceneRect(u"taskTimeBox"_s);
  EXPECT_NEAR(popup->property("y").toDouble(), box.bottom() + 6, 1) << "room below: it opens under the box";
  EXPECT_NEAR(popup->property("x").toDouble() + 220, box.right(), 1) << "right edges aligned";
  f.screen->save(u"automation"_s, u"task_dialog_time_popup"_s);

  // "此刻" chooses the clock's local time and scrolls both columns to it.
  f.screen->click(u"taskTimeNow"_s);
  const QTime local = f.clock.now().toLocalTime().time();
  EXPECT_EQ(popup->property("hourIndex").toInt(), local.hour());
  EXPECT_EQ(popup->property("minuteIndex").toInt(), local.minute());
  // Lets the scrolling finish before the position is read.
  QTest::qWait(300);
  // The minute's row goes to the top unless the column ends first. At 14:07 that is 7 * 30 = 210;
  // a late minute would stop at the content height less the visible height.
  EXPECT_NEAR(minutes->property("contentY").toDouble(),
              std::min(local.minute() * 30.0, minutes->property("contentHeight").toDouble() -
                                                  qobject_cast<QQuickItem*>(minutes)->height()),
              1);
  EXPECT_EQ(f.form->time(), u"21:45"_s) << "nothing is chosen before \"确定\"";

  // Sets the choice directly instead of clicking rows. The single-digit hour also shows that the
  // form receives "07:45", padded to two digits.
  popup->setProperty("hourIndex", 7);
  popup->setProperty("minuteIndex", 45);
  f.screen->click(u"taskTimeConfirm"_s);
  QTest::qWait(200);
  f.screen->waitForFrame();
  EXPECT_EQ(f.form->time(), u"07:45"_s);
  EXPECT_EQ(f.screen->property(u"taskTimeBox"_s, "value").toString(), u"07:45"_s);
}

// At 640 high the popup no longer fits under the box, so its top has to be 282 + 6 = 288 above the
// box's top.
TEST(AutomationTaskDialogRenderTest, NearTheWindowsBottomTheTimePopupOpensAboveItsBox) {
  ShownForm f(std::nullopt, {900, 640});
  ASSERT_TRUE(f.screen->isReady());
  QObject* popup = f.openPopup("openTimePicker");
  ASSERT_TRUE(popup);
  const QRectF box = f.sceneRect(u"taskTimeBox"_s);
  EXPECT_NEAR(popup->property("y").toDouble() + 282 + 6, box.top(), 1);
  f.screen->save(u"automation"_s, u"task_dialog_time_popup_above"_s);
}

}  // namespace
}  // namespace dorvane
