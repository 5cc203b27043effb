// The workflow page drawn with its real controller, editor state and graph controller: empty, with a graph and
// a selected node in the properties panel, and during a run.
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "automation/workflow/workflow_editor_state.h"
#include "automation/workflow_screen/workflow_screen_test_support.h"
#include "testing/rendered_screen.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;
using testing::RenderedScreen;

// Adds the page itself to the controller tests' fixture. A test can prepare the graph and the
// selection before show() to check what the page draws at first, or change them afterwards to
// check that it follows.
class WorkflowScreenRenderTest : public testing::WorkflowScreenTestBase {
 protected:
  std::unique_ptr<RenderedScreen> show() {
    auto screen = RenderedScreen::load(u"WorkflowScreen"_s,
                                       {.size = {1280, 760},
                                        .properties = {{u"controller"_s, QVariant::fromValue(&controller)}}});
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and so can't be used
    // in a function that returns the screen.
    EXPECT_TRUE(screen->isReady());
    return screen;
  }
};

TEST_F(WorkflowScreenRenderTest, EmptyPageShowsTheToolbarAndTheHint) {
  auto screen = show();
  EXPECT_EQ(screen->text(u"workflowTitle"_s), u"工作流编辑器"_s);
  EXPECT_EQ(screen->text(u"workflowCounters"_s), u"节点 0  连线 0"_s);
  EXPECT_EQ(screen->text(u"workflowSaveButtonText"_s), u"保存"_s);
  EXPECT_EQ(screen->text(u"workflowLoadButtonText"_s), u"加载"_s);
  EXPECT_EQ(screen->text(u"workflowRunButtonText"_s), u"运行"_s);
  EXPECT_EQ(screen->item(u"workflowToolbar"_s)->height(), 52);
  EXPECT_EQ(screen->item(u"nodePropertiesPanel"_s)->width(), 300);
  // The canvas takes the rest of the row: 1280 less the page's margins, the gap and the panel.
  EXPECT_EQ(screen->item(u"workflowCanvasFrame"_s)->width(), 1280 - 2 * 16 - 12 - 300);
  EXPECT_EQ(screen->text(u"nodePropertiesTitle"_s), u"节点属性"_s);
  // The hint and the body take turns: with no node to show, only the hint is visible.
  EXPECT_TRUE(screen->property(u"nodePropertiesHint"_s, "visible").toBool());
  EXPECT_FALSE(screen->property(u"nodePropertiesBody"_s, "visible").toBool());
  screen->save(u"automation"_s, u"workflow_screen_empty"_s);
}

TEST_F(WorkflowScreenRenderTest, ASelectedNodeFillsThePanelAndEnterStoresItsFields) {
  install(kChain);
  // Puts the installed graph at scale 1 and offset 0, as a load would; kChain otherwise comes in
  // at scale 2.5.
  graph.setViewport(WorkflowViewport{});
  // Selected before the page exists, so the fields must be filled when the page is created and not
  // only on a later change.
  state.setSelectedNodeIds({u"b"_s});
  auto screen = show();
  EXPECT_EQ(screen->text(u"workflowCounters"_s), u"节点 3  连线 2"_s);
  EXPECT_EQ(screen->findAll(u"nodeCardBox"_s).size(), 3) << "the canvas draws the graph";
  EXPECT_FALSE(screen->property(u"nodePropertiesHint"_s, "visible").toBool());
  EXPECT_EQ(screen->text(u"nodePropertiesId"_s), u"b"_s);
  EXPECT_EQ(screen->text(u"nodePropertiesType"_s), u"code"_s);
  EXPECT_EQ(screen->text(u"nodeTitleField"_s), u"整理"_s);
  EXPECT_EQ(screen->text(u"nodeValueField"_s), QString());
  EXPECT_EQ(screen->property(u"nodeValueField"_s, "placeholderText").toString(), u"输入参数值"_s);
  screen->save(u"automation"_s, u"workflow_screen_selected"_s);

  // Typing without Enter stores nothing; moving to another node shows that node's texts.
  QQuickItem* title = screen->item(u"nodeTitleField"_s);
  title->forceActiveFocus();
  // Sets the text without any key press, which leaves a draft in the field that was never
  // committed.
  title->setProperty("text", u"草稿"_s);
  state.setSelectedNodeIds({u"a"_s});
  screen->waitForFrame();
  EXPECT_EQ(node(u"b"_s)->title(), u"整理"_s);
  EXPECT_EQ(screen->text(u"nodeTitleField"_s), u"输入"_s);
  EXPECT_EQ(screen->text(u"nodeValueField"_s), u"合同"_s);

  // Enter stores the title (trimmed by the graph) and the value as typed.
  title->forceActiveFocus();
  title->setProperty("text", u"  原文  "_s);
  // The key goes to the item with active focus, so the field is focused again first. Return is the
  // main key and Enter below is the keypad's; each must commit.
  QTest::keyClick(screen->window(), Qt::Key_Return);
  EXPECT_EQ(node(u"a"_s)->title(), u"原文"_s);
  EXPECT_EQ(screen->text(u"nodeTitleField"_s), u"原文"_s);
  QQuickItem* value = screen->item(u"nodeValueField"_s);
  value->forceActiveFocus();
  value->setProperty("text", u" 新值"_s);
  QTest::keyClick(screen->window(), Qt::Key_Enter);
  // The leading space stays, while the title above lost its blanks.
  EXPECT_EQ(param(u"a"_s, u"value"_s), u" 新值"_s);

  screen->click(u"deleteNodeButton"_s);
  EXPECT_EQ(node(u"a"_s), nullptr);
  screen->waitForFrame();
  EXPECT_TRUE(screen->property(u"nodePropertiesHint"_s, "visible").toBool());
  // "a" is the end of the chain, so only one of the two edges goes with it.
  EXPECT_EQ(screen->text(u"workflowCounters"_s), u"节点 2  连线 1"_s);
}

TEST_F(WorkflowScreenRenderTest, TheToolbarsButtonsLoadAndSave) {
  auto screen = show();
  picker.filesAnswer = {writeFile(u"chain.json"_s, QString::fromUtf16(testing::kChain).toUtf8())};
  screen->click(u"workflowLoadButton"_s);
  // A click only starts the flow, and the file is read off the GUI thread, so the test has to run
  // the event loop until the graph has arrived and the loading flag is off again.
  ASSERT_TRUE(QTest::qWaitFor([&] { return state.graph().nodes().size() == 3 && !controller.isLoading(); }));
  screen->waitForFrame();
  EXPECT_EQ(screen->text(u"workflowCounters"_s), u"节点 3  连线 2"_s);
  EXPECT_EQ(screen->findAll(u"nodeCardBox"_s).size(), 3);
  EXPECT_EQ(state.graph().viewport(), WorkflowViewport{}) << "shown at scale 1 and offset 0";

  picker.saveAnswer = dir.filePath(u"saved"_s);
  screen->click(u"workflowSaveButton"_s);
  // The file can appear before the flow has ended, so the saving flag is waited for as well.
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(dir.filePath(u"saved.json"_s)) && !controller.isSaving(); }));
  ASSERT_EQ(picker.saveRequests.size(), 1);
  EXPECT_EQ(picker.saveRequests[0].suggestedName, u"三步.json"_s);
  EXPECT_TRUE(shown.isEmpty());
}

TEST_F(WorkflowScreenRenderTest, DuringARunTheRunButtonSpinsAndSaveStaysAvailable) {
  selectModel();
  install(kWithLlm);
  // Holds the engine's answer, so the page can be examined for as long as needed while the run is
  // going on.
  engine.hold(u"sessionProcessMessage"_s);
  state.setSelectedNodeIds({u"ask"_s});
  auto screen = show();
  // Started directly and not by a click, so that the test keeps the task and can wait for its end.
  testing::RunningTask<void> run(controller.runWorkflow());
  screen->waitForFrame();
  EXPECT_EQ(screen->text(u"workflowRunButtonText"_s), u"运行中"_s);
  EXPECT_TRUE(screen->property(u"workflowRunButtonSpinner"_s, "visible").toBool());
  EXPECT_FALSE(screen->property(u"workflowRunButton"_s, "enabled").toBool());
  // Saving and loading remain possible during a run; only the run button is disabled.
  EXPECT_TRUE(screen->property(u"workflowSaveButton"_s, "enabled").toBool());
  EXPECT_TRUE(screen->property(u"workflowLoadButton"_s, "enabled").toBool());
  // Clicks the disabled button on purpose; the engine's call count below shows that no second run
  // came of it.
  screen->click(u"workflowRunButton"_s);
  screen->save(u"automation"_s, u"workflow_screen_running"_s);

  engine.release(u"sessionProcessMessage"_s);
  ASSERT_FALSE(run.wait().failed()) << run.outcome().errorText();
  EXPECT_EQ(engine.callsOf(u"sessionProcessMessage"_s).size(), 1) << "the click while running started nothing";
  // The button's text and enabled state follow the controller, so the page gets a frame to catch
  // up after the run has ended.
  screen->waitForFrame();
  EXPECT_EQ(screen->text(u"workflowRunButtonText"_s), u"运行"_s);
  EXPECT_TRUE(screen->property(u"workflowRunButton"_s, "enabled").toBool());
}

}  // namespace
}  // namespace dorvane
