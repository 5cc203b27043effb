#pragma once

// The geometry of the workflow canvas: node sizes by type, port anchors, the snapping grid, the mapping between
// screen and world coordinates, zoom about a point, the shape of an edge and the colours it is drawn in.
//
// Screen coordinates are logical pixels from the canvas's top-left corner; world coordinates are those of node
// positions (a node's position is its card's top-left corner). screen = world × scale + (offsetX, offsetY).
#include <array>

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

namespace dorvane {

struct WorkflowViewport;  // automation/workflow/workflow_graph.h

namespace workflow_canvas {

inline constexpr double kGridStep = 20;
inline constexpr double kMinScale = 0.25;
inline constexpr double kMaxScale = 2.5;
inline constexpr double kZoomInFactor = 1.08;
inline constexpr double kZoomOutFactor = 0.92;
// Tolerances in world units.
inline constexpr double kNodeHitMargin = 18;
inline constexpr double kDropRadius = 22;
inline constexpr double kEdgeTargetSize = 28;
inline constexpr double kMinControlDistance = 40;

// The kind of node a type text names; the text is lowercased first, so "LLM" is llm.
enum class NodeKind { input, output, llm, code, other };
NodeKind nodeKind(const QString& type);

// 148 × 56 for input and output, 264 × 100 for llm and code, 184 × 88 for any other type.
QSizeF nodeSize(const QString& type);
// "输入", "输出", "大模型", "代码节点", or the type text unchanged for any other type.
QString typeLabel(const QString& type);
QColor typeAccent(const QString& type);
// The card's box in world coordinates.
QRectF nodeBox(QPointF position, const QString& type);

// The middle of the card's left edge (input) and right edge (output).
QPointF inputAnchor(QPointF position, const QString& type);
QPointF outputAnchor(QPointF position, const QString& type);

// The nearest multiple of the grid step, halves away from zero.
double snap(double value);
QPointF snapOffset(QPointF point);

QPointF screenToWorld(QPointF screen, const WorkflowViewport& viewport);
QPointF worldToScreen(QPointF world, const WorkflowViewport& viewport);
// The viewport scaled by `factor` about the screen point `focus`, the scale kept within [0.25, 2.5]; the world
// point under `focus` stays there. At a limit the viewport comes back unchanged.
WorkflowViewport zoomAt(QPointF focus, const WorkflowViewport& viewport, double factor);
// One wheel event is one step: in for a negative vertical delta (scrolling up), out otherwise.
double zoomFactorForWheel(double deltaY);

// Node hit test with the 18-unit margin around the box; the left and top sides are inside, right and bottom not.
bool nodeHit(const QRectF& box, QPointF point);
// True when the boxes share area; boxes that only touch along a side do not overlap.
bool lassoOverlaps(const QRectF& lasso, const QRectF& box);
// The rectangle spanned by two corners, whichever way round they are given.
QRectF spannedRect(QPointF a, QPointF b);

// One cubic Bézier segment from `start` to `end`, leaving to the right and entering from the left.
struct LinkCurve {
  QPointF start;
  QPointF control1;
  QPointF control2;
  QPointF end;
};
// Control points 0.45 × the horizontal distance out, but at least 40.
LinkCurve linkCurve(QPointF start, QPointF end);
// The point of the curve at parameter t in [0, 1].
QPointF curvePoint(const LinkCurve& curve, double t);
// The filled arrow head pointing right with its tip at `tip`.
std::array<QPointF, 3> arrowHead(QPointF tip);
// The invisible hit square of an edge: 28 × 28, centred on the midpoint of the straight segment between the
// anchors (not of the drawn curve).
QRectF edgeTargetRect(QPointF start, QPointF end);

// How an edge is stroked: the halo first (colour at haloOpacity, width haloWidth), then the line.
struct EdgeStyle {
  QColor color;
  double width = 0;
  double haloOpacity = 0;
  double haloWidth = 0;
  bool operator==(const EdgeStyle&) const = default;
};
// Red when selected, else by the target node's run status ("running", "success", "failed"; anything else blue).
// 3 wide when selected or hovered, else 2.2; the halo 3 wider at 0.35 opacity when selected, 0.2 otherwise.
EdgeStyle edgeStyle(bool selected, bool hovered, const QString& targetRunStatus);
// The connection being dragged: line #98A2FF 2 wide over a halo of the same colour at alpha 0x5A, 4 wide.
QColor draftColor();
QColor draftHaloColor();
inline constexpr double kDraftWidth = 2;
inline constexpr double kDraftHaloWidth = 4;

// The dot grid, in screen units: a dot every 20, major where both indices are multiples of 5.
bool isMajorGridDot(int column, int row);
inline constexpr double kMajorDotRadius = 1.4;
inline constexpr double kMinorDotRadius = 0.9;
QColor majorDotColor();
QColor minorDotColor();

// The lasso, in screen units: filled #6177FF at alpha 0x22, outlined #6177FF 1.5 wide.
QColor lassoFillColor();
QColor lassoStrokeColor();
inline constexpr double kLassoStrokeWidth = 1.5;

}  // namespace workflow_canvas
}  // namespace dorvane
