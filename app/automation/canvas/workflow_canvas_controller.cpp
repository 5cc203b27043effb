#include "automation/canvas/workflow_canvas_controller.h"

namespace dorvane {

WorkflowCanvasController::WorkflowCanvasController(WorkflowEditorState& state, WorkflowGraphController& graph,
                                                   QObject* parent)
    : QObject(parent), state_(state), graph_(graph), nodes_(nullptr), edgeTargets_(nullptr) {}

WorkflowCanvasController::~WorkflowCanvasController() = default;

QObject* WorkflowCanvasController::nodesModel() const { return nullptr; }
QObject* WorkflowCanvasController::edgeTargetsModel() const { return nullptr; }
bool WorkflowCanvasController::hasLasso() const { return false; }
QRectF WorkflowCanvasController::lassoRect() const { return {}; }
double WorkflowCanvasController::scale() const { return 1; }
double WorkflowCanvasController::offsetX() const { return 0; }
double WorkflowCanvasController::offsetY() const { return 0; }
void WorkflowCanvasController::backgroundTap() {}
void WorkflowCanvasController::backgroundDragStart(QPointF, int) {}
void WorkflowCanvasController::backgroundDragUpdate(QPointF) {}
void WorkflowCanvasController::backgroundDragEnd() {}
void WorkflowCanvasController::wheel(QPointF, double) {}
bool WorkflowCanvasController::key(int, bool) { return false; }
void WorkflowCanvasController::nodeTap(const QString&, int) {}
void WorkflowCanvasController::nodeDragUpdate(const QString&, double, double) {}
void WorkflowCanvasController::nodeDragEnd(const QString&) {}
void WorkflowCanvasController::outputPortTap(const QString&) {}
void WorkflowCanvasController::outputPortDragStart(const QString&) {}
void WorkflowCanvasController::outputPortDragUpdate(const QString&, double, double) {}
void WorkflowCanvasController::outputPortDragEnd(const QString&) {}
void WorkflowCanvasController::inputPortTap(const QString&) {}
void WorkflowCanvasController::edgeHover(const QString&, bool) {}
void WorkflowCanvasController::edgeTap(const QString&) {}
std::optional<QString> WorkflowCanvasController::findNodeAt(QPointF) const { return std::nullopt; }
std::optional<QString> WorkflowCanvasController::findInputTargetNodeId(const QString&, QPointF) const {
  return std::nullopt;
}

}  // namespace dorvane
