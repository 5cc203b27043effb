// The workflow canvas with a 300-node, 500-edge graph in an offscreen window on the software renderer: the GUI
// thread's CPU time to handle one pan step, one wheel zoom step and one node-drag update (the input event through
// the canvas controller, the editor state and the bindings, without the frame), the frame that follows each, and
// how many times the edge geometry was built during each kind of step (a pan or a zoom should build none).
// With --opengl it runs under a virtual X server of its own on the OpenGL scene graph (the application's), where
// the edges are scene-graph geometry; otherwise offscreen on the software scene graph, where they are painted.
#include <QGuiApplication>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <vector>

#include "app_bench_util.h"
#include "automation/canvas/workflow_canvas_controller.h"
#include "automation/canvas/workflow_canvas_geometry.h"
#include "automation/workflow/workflow_editor_state.h"
#include "automation/workflow/workflow_graph_controller.h"
#include "common/clock.h"
#include "testing/rendered_screen.h"
#include "testing/software_scene_graph.h"

namespace dorvane {
namespace {

using Steady = std::chrono::steady_clock;

double ms(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Figures {
  std::vector<double> values;
  double at(double q) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[std::min(values.size() - 1, size_t(q * double(values.size())))];
  }
  double mean() const {
    double sum = 0;
    for (double v : values) sum += v;
    return values.empty() ? 0 : sum / double(values.size());
  }
};

// 300 nodes on a 20 × 15 grid of types, 500 edges between random pairs (a fixed seed).
WorkflowGraph benchGraph() {
  const QString types[] = {QStringLiteral("input"), QStringLiteral("llm"), QStringLiteral("code"),
                           QStringLiteral("output"), QStringLiteral("filter")};
  QList<WorkflowNode> nodes;
  for (int i = 0; i < 300; ++i) {
    nodes.append(WorkflowNode(QStringLiteral("n%1").arg(i), types[i % 5], QStringLiteral("节点 %1").arg(i),
                              QPointF((i % 20) * 320, (i / 20) * 160)));
  }
  QList<WorkflowEdge> edges;
  QRandomGenerator random(7);
  for (int i = 0; i < 500; ++i) {
    const int from = random.bounded(300);
    int to = random.bounded(300);
    if (to == from) to = (to + 1) % 300;
    edges.append({QStringLiteral("e%1").arg(i), QStringLiteral("n%1").arg(from), QStringLiteral("out"),
                  QStringLiteral("n%1").arg(to), QStringLiteral("in")});
  }
  return WorkflowGraph(1, QStringLiteral("bench"), QStringLiteral("bench"), nodes, edges, {0.5, 0, 0}, {});
}

class CanvasBench {
 public:
  CanvasBench() : state_(WorkflowTime::now(systemClock())), graph_(state_, systemClock()), canvas_(state_, graph_) {
    graph_.replaceGraph(benchGraph());
    screen_ = testing::RenderedScreen::load(
        QStringLiteral("WorkflowCanvas"),
        {.size = {1600, 1000}, .properties = {{QStringLiteral("controller"), QVariant::fromValue(&canvas_)}}});
    window_ = screen_->window();
    edges_ = screen_->item(QStringLiteral("workflowEdgeLayer"));
    QObject::connect(window_, &QQuickWindow::frameSwapped, window_, [this] { swaps_.push_back(Steady::now()); });
  }

  bool ready() const { return screen_ && screen_->isReady(); }

  // `step(i)` sends one input event; its GUI-thread CPU time, then the frame's.
  void run(const char* name, int steps, const std::function<void(int)>& step) {
    screen_->waitForFrame();
    Figures input, frame;
    const int buildsBefore = edges_->property("geometryBuilds").toInt();
    swaps_.clear();
    for (int i = 0; i < steps; ++i) {
      const auto cpu = bench::threadCpuTime();
      step(i);
      input.values.push_back(ms(bench::threadCpuTime() - cpu));
      const auto frameCpu = bench::threadCpuTime();
      screen_->waitForFrame();
      frame.values.push_back(ms(bench::threadCpuTime() - frameCpu));
    }
    Figures gaps;
    for (size_t i = 1; i < swaps_.size(); ++i) gaps.values.push_back(ms(swaps_[i] - swaps_[i - 1]));
    const int builds = edges_->property("geometryBuilds").toInt() - buildsBefore;
    std::printf("%-16s input: mean %.3f ms, p95 %.3f ms, max %.3f ms | frame (sync+paint): p50 %.2f ms, p95 %.2f ms, "
                "max %.2f ms | frame gaps p50 %.2f ms | edge geometry builds %d over %d steps\n",
                name, input.mean(), input.at(0.95), input.at(1.0), frame.at(0.5), frame.at(0.95), frame.at(1.0),
                gaps.at(0.5), builds, steps);
  }

  void mouse(QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, window_->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(window_, &event);
  }
  void wheel(QPoint at, int deltaY) {
    QWheelEvent event(at, window_->mapToGlobal(at), QPoint(), QPoint(0, deltaY), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window_, &event);
  }
  QPoint cardCentre(const QString& id) const {
    const WorkflowNode* node = state_.graph().findNode(id);
    const QRectF box = workflow_canvas::nodeBox(node->position(), node->type());
    return workflow_canvas::worldToScreen(box.center(), state_.graph().viewport()).toPoint();
  }
  // An empty spot between the cards: the gap between two grid columns.
  QPoint emptySpot() const {
    return workflow_canvas::worldToScreen(QPointF(3 * 320 + 290, 2 * 160 + 130), state_.graph().viewport()).toPoint();
  }

 private:
  WorkflowEditorState state_;
  WorkflowGraphController graph_;
  WorkflowCanvasController canvas_;
  std::unique_ptr<testing::RenderedScreen> screen_;
  QQuickWindow* window_ = nullptr;
  QQuickItem* edges_ = nullptr;
  std::vector<Steady::time_point> swaps_;
};

}  // namespace
}  // namespace dorvane

int main(int argc, char** argv) {
  using namespace dorvane;
  const bool inside = argc > 1 && std::strcmp(argv[1], "--inside-display") == 0;
  bool opengl = false;
  for (int i = 1; i < argc; ++i) opengl = opengl || std::strcmp(argv[i], "--opengl") == 0;
  if (opengl && !inside) return bench::underVirtualDisplay(argc, argv);
  if (!opengl) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QML_IMPORT_PATH", DORVANE_QML_MODULE_PARENT);
  QGuiApplication app(argc, argv);
  if (opengl) QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
  else testing::startSoftwareSceneGraph();
  std::printf("scene graph: %s\n", opengl ? "OpenGL" : "software");
  CanvasBench bench;
  if (!bench.ready()) return 1;
  constexpr int kSteps = 120;

  const QPoint start = bench.emptySpot();
  bench.mouse(QEvent::MouseButtonPress, start, Qt::LeftButton);
  bench.mouse(QEvent::MouseMove, start + QPoint(12, 0), Qt::LeftButton);  // past the drag distance
  bench.run("pan step", kSteps, [&](int i) {
    bench.mouse(QEvent::MouseMove, start + QPoint(12 + (i + 1) * 3, (i % 2) * 2), Qt::LeftButton);
  });
  bench.mouse(QEvent::MouseButtonRelease, start + QPoint(12 + kSteps * 3, 0), Qt::NoButton);

  bench.mouse(QEvent::MouseMove, QPoint(20, 20), Qt::NoButton);
  // About a point left of the graph, so that no edge comes under the pointer (a hovered edge is drawn anew).
  bench.run("wheel zoom step", kSteps, [&](int i) { bench.wheel(QPoint(20, 20), (i / 10) % 2 == 0 ? -120 : 120); });

  const QPoint grab = bench.cardCentre(QStringLiteral("n147"));
  bench.mouse(QEvent::MouseButtonPress, grab, Qt::LeftButton);
  bench.mouse(QEvent::MouseMove, grab + QPoint(12, 0), Qt::LeftButton);
  bench.run("node drag update", kSteps, [&](int i) {
    bench.mouse(QEvent::MouseMove, grab + QPoint(12 + (i + 1) * 2, i % 3), Qt::LeftButton);
  });
  bench.mouse(QEvent::MouseButtonRelease, grab + QPoint(12 + kSteps * 2, 0), Qt::NoButton);
  return 0;
}
