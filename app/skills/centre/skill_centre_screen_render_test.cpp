// The skill centre page in each of its faces, drawn over a scripted backend and a temporary HOME.
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "common/fake_file_picker.h"
#include "common/fake_frame_scheduler.h"
#include "common/fake_url_opener.h"
#include "common/message_bar_service.h"
#include "skills/centre/skill_centre_controller.h"
#include "skills/centre/skill_centre_test_support.h"
#include "testing/fake_event_tracker.h"
#include "testing/rendered_screen.h"
#include "testing/task_runner.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;
using testing::RenderedScreen;
using testing::runTask;
using testing::ScriptedSkillCentreBackend;
using testing::scriptedStoreDetail;
using testing::scriptedStoreItem;
using testing::TemporarySkillsHome;

// Holds a heading, a numbered list, a table and a code block. It is appended right after the
// closing front matter line, so it must start with its first markdown character and not with a
// blank prefix.
constexpr char kBody[] = R"(# 使用方法

1. 上传合同文本
2. 选择审查范围

| 范围 | 说明 |
| --- | --- |
| 全文 | 逐条审查 |

```bash
review --all contract.docx
```
)";

// Members are built in the order they are declared and destroyed in reverse. The home comes before
// the backend that keeps a reference to it, and the controller comes last because it is given all
// the others. Each test holds its screen in a local variable, so the page is gone before the
// controller it points to.
class SkillCentreScreenRenderTest : public ::testing::Test {
 protected:
  SkillCentreScreenRenderTest()
      : clock(QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC)),
        messages(clock),
        backend(std::make_shared<ScriptedSkillCentreBackend>(home)),
        controller(SkillCentreController::Ports{.clock = clock,
                                                .frames = frames,
                                                .messages = messages,
                                                .opener = opener,
                                                .picker = picker,
                                                .tracker = tracker,
                                                .backend = backend}) {}

  // Writes four installed skills and offers four in the store. The built-in one is not counted in
  // the installed section, and s-review is already installed, so both sections are expected to
  // show three cards. Call refresh() afterwards, as the controller learns of the skills only
  // through a sync.
  void addSkills() {
    home.writeSkill(u"contract-review"_s, QByteArray("---\nname: 合同审查\ndescription: 逐条审查合同条款，标出风险并给出修改建议，"
                                                      "适用于买卖、租赁与服务合同。\nsource: marketplace\nversion: 1.0.0\n---\n") + kBody);
    home.writeSkill(u"notes"_s, "---\nname: 笔记整理\n---\n正文");
    // The Latin lower-case name lets a test see that the badge letter is turned into a capital:
    // "evidence list" gives E.
    home.writeSkill(u"evidence"_s, "---\nname: evidence list\ndescription: 证据目录\n---\n");
    home.writeSkill(u"builtin-search"_s, "---\nname: 内置检索\nbuiltin: true\n---\n");
    // The front matter carries no store id, so this metadata is what links the folder to s-review
    // by id. Its version 1.0.0 is older than the 1.2.0 offered below, which makes the detail page
    // show an update.
    SkillInstallMetadata metadata;
    metadata.name = u"合同审查"_s;
    metadata.source = u"marketplace"_s;
    metadata.version = u"1.0.0"_s;
    metadata.skillId = u"s-review"_s;
    metadata.skillName = u"合同审查"_s;
    BorvikSkillsRepository::ensureSkillMetadata(1, u"contract-review"_s, QString(), home.skillFolder(u"contract-review"_s),
                                                metadata, true);
    // The order matters to the tests, which pick s-law by index 1. The last item has no name, so
    // its title and badge letter have to come from its id.
    backend->storeItems = {scriptedStoreItem(u"s-review"_s, u"合同审查"_s, u"1.2.0"_s),
                           scriptedStoreItem(u"s-law"_s, u"法条检索"_s, u"1.0.0"_s),
                           scriptedStoreItem(u"s-draft"_s, u"起草助手"_s, u"2.0.0"_s),
                           scriptedStoreItem(u"s-calc"_s, u""_s, u"1.0.0"_s)};
    backend->storeItems[1].descriptionZh = u"按关键词检索现行有效的法律法规条文"_s;
  }
  // Runs a full sync of disk and store to its end. A scripted store error must not fail the task,
  // because the controller is expected to turn it into page state. The fatal check leaves this
  // helper only, and the calling test goes on.
  void refresh() {
    const auto done = runTask(controller.syncSkillListsWithDiskAndRemote());
    ASSERT_TRUE(done.finished && !done.failed()) << done.errorText();
  }
  std::unique_ptr<RenderedScreen> show() {
    auto screen = RenderedScreen::load(u"SkillCentreScreen"_s,
                                       {.size = {1100, 760},
                                        .properties = {{u"controller"_s, QVariant::fromValue(&controller)}}});
    // A non-fatal check, because the fatal ones cannot be used in a function that returns a value.
    EXPECT_TRUE(screen->isReady());
    return screen;
  }

  TemporarySkillsHome home;
  testing::VirtualClock clock;
  FakeFrameScheduler frames;
  MessageBarService messages;
  FakeUrlOpener opener;
  FakeFilePicker picker;
  testing::FakeEventTracker tracker;
  std::shared_ptr<ScriptedSkillCentreBackend> backend;
  SkillCentreController controller;
};

TEST_F(SkillCentreScreenRenderTest, LoadingThenListsWithCounts) {
  addSkills();
  // Shown before the first sync, which is the only time the loading face can be seen here. The
  // other tests that need lists refresh first.
  auto screen = show();
  EXPECT_TRUE(screen->property(u"skillCentreLoading"_s, "visible").toBool());
  EXPECT_FALSE(screen->property(u"skillCentreRefresh"_s, "enabled").toBool());
  screen->save(u"skills"_s, u"skill_centre_loading"_s);

  refresh();
  screen->waitForFrame();
  EXPECT_FALSE(screen->property(u"skillCentreLoading"_s, "visible").toBool());
  EXPECT_EQ(screen->text(u"skillCentreTitle"_s), u"技能中心"_s);
  // The installed section comes first and the store section second, and the later index checks
  // rely on that order.
  const QList<QObject*> counts = screen->findAll(u"skillSectionCountText"_s);
  ASSERT_EQ(counts.size(), 2);
  EXPECT_EQ(counts[0]->property("text").toString(), u"3"_s);
  EXPECT_EQ(counts[1]->property("text").toString(), u"3"_s) << "the store skill installed locally is left out";
  EXPECT_EQ(screen->findAll(u"skillCard"_s).size(), 3);
  EXPECT_EQ(screen->findAll(u"storeSkillCard"_s).size(), 3);
  // 1100 wide less margins and the scroll bar: three columns.
  QQuickItem* card = screen->item(u"skillCard"_s);
  ASSERT_NE(card, nullptr);
  // 1100 less 64 for margins and 12 for the scroll bar leaves 1024, which holds three columns of
  // at least 290. Two gaps of 10 then leave 1004 / 3, about 334.67 for a card.
  EXPECT_NEAR(card->width(), (1100 - 64 - 12 - 20) / 3.0, 1);
  // Collects the letters of both sections. The checks ask for membership only, so they do not
  // depend on how the cards are sorted.
  const QStringList letters = [&] {
    QStringList found;
    for (QObject* letter : screen->findAll(u"skillBadgeLetter"_s)) found << letter->property("text").toString();
    return found;
  }();
  EXPECT_TRUE(letters.contains(u"E"_s)) << "evidence list";
  EXPECT_TRUE(letters.contains(u"S"_s)) << "a store skill without a name takes its id's letter";
  screen->save(u"skills"_s, u"skill_centre_lists"_s);
}

TEST_F(SkillCentreScreenRenderTest, StoreErrorAndEmptyPanels) {
  // No skills are written in this test, so the installed section is empty while the store section
  // fails. The two faces are independent of each other.
  backend->storeError = u"Connection refused"_s;
  auto screen = show();
  refresh();
  screen->waitForFrame();
  EXPECT_TRUE(screen->property(u"installedEmptyPanel"_s, "visible").toBool());
  EXPECT_TRUE(screen->property(u"storeErrorBox"_s, "visible").toBool());
  EXPECT_EQ(screen->text(u"storeErrorText"_s), u"商店加载失败：Connection refused"_s);
  EXPECT_FALSE(screen->findAll(u"skillSectionCount"_s)[1]->property("visible").toBool()) << "no count on failure";
  screen->save(u"skills"_s, u"skill_centre_store_error"_s);

  // The same controller and page must recover. With the error gone and no store items scripted,
  // the next sync has to replace the error box with the empty panel.
  backend->storeError.reset();
  refresh();
  screen->waitForFrame();
  EXPECT_TRUE(screen->property(u"storeEmptyPanel"_s, "visible").toBool());
  EXPECT_EQ(screen->findAll(u"skillEmptyPanelText"_s)[0]->property("text").toString(),
            u"暂无技能。请确认 ~/.vellomir/skills 下各技能目录中存在 SKILL.md，或使用「添加技能」导入。"_s);
  screen->save(u"skills"_s, u"skill_centre_empty"_s);
}

TEST_F(SkillCentreScreenRenderTest, StorePreviewFaces) {
  addSkills();
  refresh();
  auto screen = show();
  // The detail's default content URL is the key under which the markdown is stored on the next
  // line. If the two differ, the fake returns an empty text and the preview has no body.
  backend->details[u"s-law"_s] = scriptedStoreDetail(u"s-law"_s, u"法条检索"_s, u"1.0.0"_s);
  backend->markdown[u"https://store/md"_s] = QString::fromUtf8(QByteArray("---\nsource: marketplace\n---\n") + kBody);
  // The map receives a copy, but copies of a Completion share their state, so resolving this one
  // later releases the call waiting in the backend.
  Completion<void> gate;
  backend->detailGates[u"s-law"_s] = gate;
  // The task starts at once and stops at the gate, which freezes the page in its loading face.
  // Index 1 is s-law because storeItems() still includes the installed s-review; only the cards
  // leave it out.
  auto preview = controller.openStoreSkillPreview(controller.storeItems()[1]);
  screen->waitForFrame();
  EXPECT_TRUE(screen->property(u"storePreviewLoadingView"_s, "visible").toBool());
  EXPECT_FALSE(screen->property(u"skillCentreHeader"_s, "enabled").toBool());
  screen->save(u"skills"_s, u"skill_centre_preview_loading"_s);
  gate.resolve();
  ASSERT_TRUE(runTask(std::move(preview)).finished);
  screen->waitForFrame();
  EXPECT_TRUE(screen->property(u"storePreviewDetail"_s, "visible").toBool());
  EXPECT_TRUE(screen->findAll(u"skillDetailBodySpinner"_s)[0]->property("visible").toBool()) << "body one frame later";
  // The body is held back until the frame scheduler reports a frame, and the fake does so only
  // when told. Without this call the spinner would stay.
  frames.presentFrame();
  screen->waitForFrame();
  // The markdown is laid out after the body arrives, so the test waits for it and then for a frame
  // that shows the result.
  screen->waitForMarkdown();
  screen->waitForFrame();
  EXPECT_EQ(screen->findAll(u"skillDetailName"_s)[0]->property("text").toString(), u"法条检索"_s);
  EXPECT_EQ(screen->findAll(u"skillDetailSwitch"_s).size(), 0) << "no switch in a preview";
  screen->save(u"skills"_s, u"skill_centre_preview"_s);

  controller.closeStorePreview();
  // Without a scripted detail the fake throws its own text, which the page puts after its prefix.
  // The gate is already resolved and no longer holds the call.
  backend->details.erase(u"s-law"_s);
  ASSERT_TRUE(runTask(controller.openStoreSkillPreview(controller.storeItems()[1])).finished);
  screen->waitForFrame();
  EXPECT_TRUE(screen->property(u"storePreviewErrorView"_s, "visible").toBool());
  EXPECT_EQ(screen->text(u"storePreviewErrorText"_s), u"加载详情失败：技能详情响应格式无效"_s);
  screen->save(u"skills"_s, u"skill_centre_preview_error"_s);

  // A failure without a text of its own left a blank page with no way back.
  controller.closeStorePreview();
  // An optional holding an empty string is still set, so the fake throws with an empty text.
  // Calling reset() here would mean no error at all. The page then drops the colon and shows the
  // prefix alone.
  backend->detailError = QString();
  ASSERT_TRUE(runTask(controller.openStoreSkillPreview(controller.storeItems()[1])).finished);
  screen->waitForFrame();
  EXPECT_TRUE(screen->property(u"storePreviewErrorView"_s, "visible").toBool());
  EXPECT_EQ(screen->text(u"storePreviewErrorText"_s), u"加载详情失败"_s);
  screen->save(u"skills"_s, u"skill_centre_preview_error_without_text"_s);
  // findAll() also returns items of hidden faces, so the loop skips back links that are not
  // visible and clicks the one on the error page.
  for (QObject* link : screen->findAll(u"skillBackLink"_s)) {
    auto* item = qobject_cast<QQuickItem*>(link);
    if (!item || !item->isVisible()) continue;
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(screen->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
  }
  screen->waitForFrame();
  EXPECT_FALSE(controller.hasPreview());
  EXPECT_TRUE(screen->property(u"skillCentreList"_s, "visible").toBool());
}

TEST_F(SkillCentreScreenRenderTest, InstalledDetailWithUpdateAndMenu) {
  addSkills();
  refresh();
  auto screen = show();
  controller.openInstalled(u"contract-review"_s);
  frames.presentFrame();
  screen->waitForFrame();
  screen->waitForMarkdown();
  screen->waitForFrame();
  EXPECT_TRUE(screen->property(u"installedDetail"_s, "visible").toBool());
  // Both the preview and the installed detail hold this item, hence two. Index 0 belongs to the
  // preview and index 1 to the installed page, which is also why the menu button below is taken at
  // 1.
  const QList<QObject*> updates = screen->findAll(u"skillDetailUpdateText"_s);
  ASSERT_EQ(updates.size(), 2);
  EXPECT_EQ(updates[1]->property("text").toString(), u"更新"_s);
  QObject* more = screen->findAll(u"skillDetailMore"_s)[1];
  QMetaObject::invokeMethod(more, "openMenu");
  screen->waitForFrame();
  screen->waitForFrame();
  EXPECT_TRUE(more->property("menuOpen").toBool());
  screen->save(u"skills"_s, u"skill_centre_detail_menu"_s);
}

TEST_F(SkillCentreScreenRenderTest, UploadDialogAndUninstallConfirmation) {
  addSkills();
  refresh();
  auto screen = show();
  // The task stays pending for as long as the dialog is open, so it is kept here and run to its
  // end only after the dialog has been closed.
  auto adding = controller.onAddSkill();
  screen->waitForFrame();
  screen->waitForFrame();
  EXPECT_TRUE(screen->find(u"skillUploadDialog"_s)->property("visible").toBool());
  EXPECT_EQ(screen->text(u"skillUploadZoneText"_s), u"拖拽文件或点击上传"_s);
  screen->save(u"skills"_s, u"skill_centre_upload_dialog"_s);
  screen->click(u"skillUploadClose"_s);
  ASSERT_TRUE(runTask(std::move(adding)).finished);
  EXPECT_FALSE(controller.uploadDialogOpen());

  // This task likewise waits for the user's answer. Cancelling must let it finish normally,
  // without reporting an uninstall result to the tracker.
  auto uninstall = controller.confirmAndUninstallSkill(controller.installedEntries()[0]);
  screen->waitForFrame();
  screen->waitForFrame();
  EXPECT_TRUE(screen->find(u"skillUninstallConfirm"_s)->property("visible").toBool());
  screen->save(u"skills"_s, u"skill_centre_uninstall_confirm"_s);
  screen->click(u"skillUninstallCancel"_s);
  ASSERT_TRUE(runTask(std::move(uninstall)).finished);
  EXPECT_TRUE(tracker.eventsNamed(u"vellomir_skill_store_uninstall_result"_s).empty());
}

}  // namespace
}  // namespace dorvane
