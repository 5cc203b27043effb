// The case form on screen: both modes drawn and saved, the texts that matter, typing cut at the name's limit,
// and the buttons reaching the controller.
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "cases/dialog/case_create_edit_dialog.h"
#include "common/fake_file_picker.h"
#include "testing/fake_event_tracker.h"
#include "testing/rendered_screen.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;
using testing::RenderedScreen;

// The page holds only the dialog view; `caseForm` is the context property that ShownForm fills
// with the controller, so the two names must stay the same.
constexpr char kFormPage[] = R"(
import QtQuick
import Dorvane
Rectangle {
    color: "#F2F3F5"
    CaseCreateEditDialogView {
        form: caseForm
    }
}
)";

// Members are destroyed in reverse order: the screen with its QML goes before the form that QML is
// bound to, and the form before the fakes it was built with. Keep this order when adding fields.
struct ShownForm {
  FakeFilePicker picker;
  testing::FakeEventTracker tracker;
  std::unique_ptr<CaseCreateEditDialog> form;
  std::unique_ptr<RenderedScreen> screen;

  // No draft puts the form in create mode, a draft in edit mode.
  explicit ShownForm(std::optional<CaseDraft> initial) {
    form = std::make_unique<CaseCreateEditDialog>(
        CaseCreateEditDialog::Services{.files = picker, .tracker = tracker, .showMessage = nullptr},
        std::move(initial));
    screen = RenderedScreen::loadQml(kFormPage, {.size = {800, 600}, .contextObjects = {{u"caseForm"_s, form.get()}}});
    // A constructor cannot use ASSERT, so a page that failed to load just ends the setup here.
    // Each test therefore asserts isReady() before it touches the screen.
    if (!screen->isReady()) return;
    QMetaObject::invokeMethod(screen->find(u"caseDialog"_s), "open");
    screen->waitForFrame();
  }
  // A missing item counts as not visible. The create test expects the folder path hidden and later
  // visible, which shows that its name does exist on the page.
  bool visible(const QString& name) const {
    QQuickItem* item = screen->item(name);
    return item && item->isVisible();
  }
};

TEST(CaseDialogRenderTest, CreateModeStartsEmptyWithCreateDisabled) {
  ShownForm f(std::nullopt);
  ASSERT_TRUE(f.screen->isReady());
  EXPECT_EQ(f.screen->text(u"caseDialogTitle"_s), u"新建案件"_s);
  EXPECT_EQ(f.screen->property(u"caseDialogSubmit"_s, "label").toString(), u"创建"_s);
  EXPECT_FALSE(f.screen->property(u"caseDialogSubmit"_s, "active").toBool());
  EXPECT_FALSE(f.visible(u"caseDialogFolderPath"_s));
  EXPECT_EQ(f.screen->property(u"caseDialogName"_s, "placeholderText").toString(),
            u"如：甲公司 vs 乙公司·合同纠纷，字符数不超过20"_s);
  EXPECT_EQ(f.screen->property(u"caseDialogTags"_s, "placeholderText").toString(), u"合同纠纷，采购，2026"_s);
  EXPECT_EQ(f.screen->text(u"caseDialogTagsHelp"_s), u"多个标签用逗号分隔"_s);
  f.screen->save(u"cases"_s, u"case_dialog_create_empty"_s);

  // Choosing a folder shows its path; typing past the limit keeps 20 units; then "创建" works.
  f.picker.folderAnswer = u"/home/user/案件/甲公司"_s;
  f.screen->click(u"caseDialogPickFolder"_s);
  // The picker answers asynchronously; the path is looked at only after the form has stopped
  // picking and a further frame is drawn.
  testing::waitUntil([&] { return !f.form->picking(); });
  f.screen->waitForFrame();
  EXPECT_TRUE(f.visible(u"caseDialogFolderPath"_s));
  EXPECT_EQ(f.screen->text(u"caseDialogFolderPath"_s), u"/home/user/案件/甲公司"_s);
  QObject* name = f.screen->find(u"caseDialogName"_s);
  // Key events sent to the window go to the item with active focus, so without this the typed
  // letters would miss the name field.
  QMetaObject::invokeMethod(name, "forceActiveFocus");
  // 25 presses against a limit of 20: the last five must be lost both in the field and in the
  // controller's name.
  for (int i = 0; i < 25; ++i) QTest::keyClick(f.screen->window(), 'a');
  EXPECT_EQ(name->property("text").toString(), QString(20, u'a'));
  EXPECT_EQ(f.form->name(), QString(20, u'a'));
  f.screen->waitForFrame();
  EXPECT_TRUE(f.screen->property(u"caseDialogSubmit"_s, "active").toBool());
  // The task waits for the result before the click, and finished() is asserted straight after it,
  // so submitting has to complete the form without further waiting.
  testing::RunningTask<std::optional<CaseDraft>> answer(f.form->result());
  f.screen->click(u"caseDialogSubmit"_s);
  ASSERT_TRUE(answer.finished());
  EXPECT_EQ(answer.outcome().result->value().folder, u"/home/user/案件/甲公司"_s);
}

TEST(CaseDialogRenderTest, EditModeShowsTheCaseWithALongPathAndSaveEnabled) {
  const QString longPath =
      u"/home/user/文档/律师事务所/2026年度/诉讼案件/甲公司诉乙公司买卖合同纠纷一案/证据材料与庭审准备/第一次开庭"_s;
  ShownForm f(CaseDraft{.name = u"甲公司 vs 乙公司·合同纠纷"_s,
                        .folder = longPath,
                        .tags = {u"合同纠纷"_s, u"采购"_s, u"2026"_s}});
  ASSERT_TRUE(f.screen->isReady());
  EXPECT_EQ(f.screen->text(u"caseDialogTitle"_s), u"编辑案件"_s);
  EXPECT_EQ(f.screen->property(u"caseDialogSubmit"_s, "label").toString(), u"保存"_s);
  EXPECT_TRUE(f.screen->property(u"caseDialogSubmit"_s, "active").toBool());
  EXPECT_EQ(f.screen->property(u"caseDialogName"_s, "text").toString(), u"甲公司 vs 乙公司·合同纠纷"_s);
  // The stored tag list comes back as one line, joined with a comma and a space.
  EXPECT_EQ(f.screen->property(u"caseDialogTags"_s, "text").toString(), u"合同纠纷, 采购, 2026"_s);
  EXPECT_TRUE(f.screen->property(u"caseDialogFolderPath"_s, "truncated").toBool()) << "the path is cut, not wrapped";
  QQuickItem* path = f.screen->item(u"caseDialogFolderPath"_s);
  QQuickItem* nameBox = f.screen->item(u"caseDialogNameBox"_s);
  ASSERT_TRUE(path && nameBox);
  // The two items may have different parents, so their left edges are compared in scene
  // coordinates.
  EXPECT_EQ(path->mapToScene({0, 0}).x(), nameBox->mapToScene({0, 0}).x()) << "aligned with the fields";
  f.screen->save(u"cases"_s, u"case_dialog_edit_filled"_s);

  testing::RunningTask<std::optional<CaseDraft>> answer(f.form->result());
  f.screen->click(u"caseDialogClose"_s);
  ASSERT_TRUE(answer.finished());
  // The outer result says that the task completed, the inner optional is its answer: closing gives
  // no draft, not the unchanged one.
  EXPECT_FALSE(answer.outcome().result->has_value());
  f.screen->waitForFrame();
  EXPECT_FALSE(f.visible(u"caseDialogTitle"_s)) << "the form closes with its answer";
}

}  // namespace
}  // namespace dorvane
