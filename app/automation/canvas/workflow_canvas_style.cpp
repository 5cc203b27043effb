/*
 * Supplies the values behind the style properties: the background is set here, while the lasso and
 * edge target values come from the canvas geometry code, keeping one source for both.
 */
#include "automation/canvas/workflow_canvas_style.h"

#include "automation/canvas/workflow_canvas_geometry.h"

namespace dorvane {

QColor WorkflowCanvasStyle::background() { return QColor(0xF5, 0xF6, 0xFA); }
QColor WorkflowCanvasStyle::lassoFill() { return workflow_canvas::lassoFillColor(); }
QColor WorkflowCanvasStyle::lassoStroke() { return workflow_canvas::lassoStrokeColor(); }
double WorkflowCanvasStyle::lassoStrokeWidth() { return workflow_canvas::kLassoStrokeWidth; }
double WorkflowCanvasStyle::edgeTargetSize() { return workflow_canvas::kEdgeTargetSize; }

}  // namespace dorvane
