// The whole workflow canvas: every node type and run status, a selected and a hovered card, edges by status, a
// selected and a hovered edge, a connection being dragged onto a node, a lasso, and the same graph zoomed in and
// out.
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "automation/canvas/workflow_canvas_controller.h"
#include "automation/workflow/workflow_editor_state.h"
#include "automation/workflow/workflow_graph_controller.h"
#include "testing/qt_printers.h"
#include "testing/rendered_screen.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using namespace Qt::StringLiterals;
using testing::RenderedScreen;

// The canvas binds to the name canvasController, so load() has to supply a context object of
// exactly that name. The 16-unit margin shifts every card in the window, which is why the tests
// measure positions relative to a known card.
constexpr char kCanvasPage[] = R"(
import QtQuick
import Dorvane
Rectangle {
    color: "#FFFFFF"
    WorkflowCanvas {
        anchors.fill: parent
        anchors.margins: 16
        controller: canvasController
    }
}
)";

// An empty subtitle or duration leaves its parameter out of the node altogether. A blank text is
// not empty: the two spaces given for the risk node are stored as its duration.
WorkflowNode node(const QString& id, const QString& type, const QString& title, QPointF position,
                  const QString& subtitle = {}, const QString& duration = {}) {
  WorkflowParams params;
  if (!subtitle.isEmpty()) params = params.withText(u"subtitle"_s, subtitle);
  if (!duration.isEmpty()) params = params.withText(u"duration"_s, duration);
  return WorkflowNode(id, type, title, position, params);
}

WorkflowEdge edge(const QString& id, const QString& from, const QString& to) {
  return {id, from, u"out"_s, to, u"in"_s};
}

// Six nodes of every kind and status, five edges into targets of every status.
WorkflowGraph sampleGraph(WorkflowViewport viewport) {
  // The positions and types here are repeated as numbers in the tests, so change them together.
  // The risk node's type is written in capitals while the summary node's is in small letters,
  // which lets a test check that both are sized alike.
  const QList<WorkflowNode> nodes{
      node(u"in"_s, u"input"_s, u"用户输入"_s, {40, 220}),
      node(u"summary"_s, u"llm"_s, u"合同摘要"_s, {260, 60}, u"总结合同的主要条款"_s, u"2.1s"_s),
      node(u"clauses"_s, u"code"_s, u"条款编号"_s, {260, 320}, u"提取编号并排序"_s),
      node(u"risk"_s, u"LLM"_s, u"风险提示"_s, {640, 60}, {}, u"  "_s),
      node(u"notify"_s, u"webhook"_s, u"通知律师"_s, {640, 340}),
      node(u"out"_s, u"output"_s, u"最终输出"_s, {980, 220}),
  };
  // In order, the targets have succeeded, are running, have failed, are idle and, for the output
  // node, have no status entry at all.
  const QList<WorkflowEdge> edges{
      edge(u"e-in-summary"_s, u"in"_s, u"summary"_s),       edge(u"e-in-clauses"_s, u"in"_s, u"clauses"_s),
      edge(u"e-summary-risk"_s, u"summary"_s, u"risk"_s),   edge(u"e-clauses-notify"_s, u"clauses"_s, u"notify"_s),
      edge(u"e-risk-out"_s, u"risk"_s, u"out"_s),
  };
  return WorkflowGraph(WorkflowGraph::kSchemaVersion, u"contract-review"_s, u"合同审查"_s, nodes, edges, viewport,
                       WorkflowTime());
}

class WorkflowCanvasRenderTest : public ::testing::Test {
 protected:
  // The output node is left out of the status map on purpose of the checks below: its card must
  // report an empty run status.
  void SetUp() override {
    state_.setGraph(sampleGraph({1.0, 0.0, 0.0}));
    state_.setNodeRunStatus({{u"in"_s, u"success"_s},
                             {u"summary"_s, u"success"_s},
                             {u"clauses"_s, u"running"_s},
                             {u"risk"_s, u"failed"_s},
                             {u"notify"_s, u"idle"_s}});
  }

  // A failed ASSERT leaves only this helper, not the test that called it, so each caller has to
  // check HasFatalFailure() before it touches the screen.
  void load() {
    screen_ = RenderedScreen::loadQml(kCanvasPage,
                                      {.size = {1280, 760}, .contextObjects = {{u"canvasController"_s, &canvas_}}});
    ASSERT_TRUE(screen_->isReady());
  }

  QQuickItem* card(const QString& id) const { return screen_->item(u"nodeCard-"_s + id); }

  // Where a world point of the canvas is in the window.
  QPointF sceneOf(QQuickItem* card, QPointF local) const { return card->mapToScene(local); }

  // Points at the middle of the card's width, 8 units above its lower edge. The point is given in
  // the card's own units and mapped to the window, so it follows the card's place and scale.
  void hover(const QString& id) {
    QQuickItem* target = card(id);
    ASSERT_NE(target, nullptr);
    QTest::mouseMove(screen_->window(), sceneOf(target, {target->width() / 2, target->height() - 8}).toPoint());
    // The wait is bounded: a card that never reports the hover fails the assertion after 100
    // frames instead of hanging the test.
    for (int i = 0; i < 100 && !target->property("hovered").toBool(); ++i) screen_->waitForFrame();
    ASSERT_TRUE(target->property("hovered").toBool()) << id.toStdString();
    // Let the 150 ms decoration change finish before a picture is taken.
    for (int i = 0; i < 30; ++i) screen_->waitForFrame();
  }

  // The order of these members matters. Each controller takes references to members declared above
  // it, and screen_ comes last so that it is destroyed first, while the canvas controller its page
  // points to still exists.
  testing::VirtualClock clock_;
  WorkflowEditorState state_{WorkflowTime()};
  WorkflowGraphController graph_{state_, clock_};
  WorkflowCanvasController canvas_{state_, graph_};
  std::unique_ptr<RenderedScreen> screen_;
};

TEST_F(WorkflowCanvasRenderTest, EveryTypeStatusSelectionHoverDraftAndLasso) {
  // All of the state is in place before load(), so the page starts from it and no change has to be
  // waited for.
  state_.setSelectedNodeIds({u"risk"_s});
  state_.setSelectedEdgeId(u"e-risk-out"_s);
  state_.setHoverEdgeId(u"e-clauses-notify"_s);
  // A connection dragged from the notice node onto the output's input port.
  state_.setDraftConnection(WorkflowDraftConnection{u"notify"_s, u"out"_s, {972, 252}});
  // With the draft above, this makes the output card the connect target; the draft's source, the
  // notice card, must not become one.
  state_.setHoverNodeId(u"out"_s);
  state_.setLasso(WorkflowLasso{{380, 560}, {560, 700}});
  load();
  ASSERT_FALSE(HasFatalFailure());

  for (const QString& id : {u"in"_s, u"summary"_s, u"clauses"_s, u"risk"_s, u"notify"_s, u"out"_s}) {
    ASSERT_NE(card(id), nullptr) << id.toStdString();
  }
  EXPECT_TRUE(card(u"risk"_s)->property("selected").toBool());
  EXPECT_FALSE(card(u"summary"_s)->property("selected").toBool());
  EXPECT_TRUE(card(u"out"_s)->property("connectTarget").toBool());
  EXPECT_FALSE(card(u"notify"_s)->property("connectTarget").toBool());
  EXPECT_EQ(card(u"clauses"_s)->property("runStatus").toString(), u"running"_s);
  EXPECT_EQ(card(u"out"_s)->property("runStatus").toString(), QString());
  EXPECT_EQ(card(u"summary"_s)->property("duration").toString(), u"2.1s"_s);
  EXPECT_EQ(card(u"risk"_s)->size(), QSizeF(264, 100)) << "a type in capitals is sized as its kind";
  EXPECT_EQ(card(u"notify"_s)->size(), QSizeF(184, 88));
  // Cards are laid out at their world positions under the viewport (scale 1, no offset here).
  QQuickItem* notify = card(u"notify"_s);
  // Subtracting the input card's world position from its window position gives the window point of
  // world (0, 0). If the card were at (56, 236), the origin would be (16, 16), and the margin
  // drops out of the next check.
  const QPointF origin = card(u"in"_s)->mapToScene(QPointF(0, 0)) - QPointF(40, 220);
  EXPECT_EQ(notify->mapToScene(QPointF(0, 0)) - origin, QPointF(640, 340));

  hover(u"out"_s);  // no status, so the hover border shows
  ASSERT_FALSE(HasFatalFailure());
  screen_->save(u"automation"_s, u"workflow_canvas"_s);
}

TEST_F(WorkflowCanvasRenderTest, ZoomedInAndOut) {
  struct Case {
    const char* name;
    WorkflowViewport viewport;
  };
  // For the summary card at world (260, 60) and 264 wide, scale 2 expects left 260 * 2 - 380 =
  // 140, top 60 * 2 - 80 = 40 and width 528. Scale 0.5 expects left 370, top 210 and width 132.
  const Case cases[] = {
      {"workflow_canvas_zoomed_in", {2.0, -380.0, -80.0}},
      {"workflow_canvas_zoomed_out", {0.5, 240.0, 180.0}},
  };
  state_.setSelectedNodeIds({u"clauses"_s});
  load();
  ASSERT_FALSE(HasFatalFailure());
  // Has to be measured before the loop, while the viewport from SetUp() still has scale 1 and no
  // offset; otherwise the subtraction would not give the world origin.
  const QPointF originAtScale1 = card(u"in"_s)->mapToScene(QPointF(0, 0)) - QPointF(40, 220);
  for (const Case& c : cases) {
    graph_.setViewport(c.viewport);
    screen_->waitForFrame();
    QQuickItem* summary = card(u"summary"_s);
    ASSERT_NE(summary, nullptr);
    // The item's own width stays in world units at any zoom, so the rectangle is mapped to the
    // window to bring in the scale.
    const QRectF onScreen = summary->mapRectToScene(QRectF(0, 0, summary->width(), summary->height()));
    EXPECT_NEAR(onScreen.width(), 264 * c.viewport.scale, 0.01) << c.name;
    EXPECT_NEAR(onScreen.left() - originAtScale1.x(), 260 * c.viewport.scale + c.viewport.offsetX, 0.01) << c.name;
    EXPECT_NEAR(onScreen.top() - originAtScale1.y(), 60 * c.viewport.scale + c.viewport.offsetY, 0.01) << c.name;
    screen_->save(u"automation"_s, QString::fromUtf8(c.name));
  }
}

}  // namespace
}  // namespace dorvane
