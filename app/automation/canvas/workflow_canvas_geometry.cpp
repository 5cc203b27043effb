/*
 * Stateless helpers that turn a node's type and position, a viewport or two anchor points into
 * sizes, points, rectangles and colours. Type text goes through nodeKind, and the kind picks size,
 * label and accent; nodeSize then feeds the box and both anchors, so changing a card size there
 * also moves the ends of its edges. The viewport functions are the one link between screen and
 * world coordinates, and a screen point has to pass through screenToWorld before it is compared
 * with a node box. Nothing is kept between calls, so they can run in any order.
 */
#include "automation/canvas/workflow_canvas_geometry.h"

#include <algorithm>
#include <cmath>

#include "automation/workflow/workflow_graph.h"

namespace dorvane::workflow_canvas {

NodeKind nodeKind(const QString& type) {
  const QString lower = type.toLower();
  if (lower == u"input") return NodeKind::input;
  if (lower == u"output") return NodeKind::output;
  if (lower == u"llm") return NodeKind::llm;
  if (lower == u"code") return NodeKind::code;
  return NodeKind::other;
}

QSizeF nodeSize(const QString& type) {
  // The switches over NodeKind name each kind and have no default, so a compiler that warns about
  // unhandled enumerators points here when a kind is added.
  switch (nodeKind(type)) {
    case NodeKind::input:
    case NodeKind::output:
      return {148, 56};
    case NodeKind::llm:
    case NodeKind::code:
      return {264, 100};
    case NodeKind::other:
      break;
  }
  return {184, 88};
}

QString typeLabel(const QString& type) {
  switch (nodeKind(type)) {
    case NodeKind::input:
      return QStringLiteral("输入");
    case NodeKind::output:
      return QStringLiteral("输出");
    case NodeKind::llm:
      return QStringLiteral("大模型");
    case NodeKind::code:
      return QStringLiteral("代码节点");
    case NodeKind::other:
      break;
  }
  return type;
}

QColor typeAccent(const QString& type) {
  switch (nodeKind(type)) {
    case NodeKind::input:
      return QColor(0x4C, 0x6F, 0xFF);
    case NodeKind::output:
      return QColor(0x06, 0xC2, 0x70);
    case NodeKind::llm:
      return QColor(0x7A, 0x5A, 0xF8);
    case NodeKind::code:
      return QColor(0x02, 0x84, 0xC7);
    case NodeKind::other:
      break;
  }
  return QColor(0x66, 0x70, 0x85);
}

QRectF nodeBox(QPointF position, const QString& type) { return {position, nodeSize(type)}; }

QPointF inputAnchor(QPointF position, const QString& type) {
  return {position.x(), position.y() + nodeSize(type).height() / 2};
}

QPointF outputAnchor(QPointF position, const QString& type) {
  const QSizeF size = nodeSize(type);
  return {position.x() + size.width(), position.y() + size.height() / 2};
}

// 133 / 20 = 6.65 rounds to 7 and gives 140; −10 / 20 = −0.5 rounds to −1 and gives −20.
double snap(double value) { return std::round(value / kGridStep) * kGridStep; }

QPointF snapOffset(QPointF point) { return {snap(point.x()), snap(point.y())}; }

// The exact inverse of worldToScreen, so the two must change together. The scale must not be zero.
// With scale 0.5 and offset 10, screen 110 is world 200.
QPointF screenToWorld(QPointF screen, const WorkflowViewport& viewport) {
  return {(screen.x() - viewport.offsetX) / viewport.scale, (screen.y() - viewport.offsetY) / viewport.scale};
}

QPointF worldToScreen(QPointF world, const WorkflowViewport& viewport) {
  return {world.x() * viewport.scale + viewport.offsetX, world.y() * viewport.scale + viewport.offsetY};
}

WorkflowViewport zoomAt(QPointF focus, const WorkflowViewport& viewport, double factor) {
  const double scale = std::clamp(viewport.scale * factor, kMinScale, kMaxScale);
  // At a limit the clamped scale equals the old one and the offsets come out the same; returning the viewport
  // itself keeps them bit for bit.
  if (scale == viewport.scale) return viewport;
  // The world point under the focus is (focus − offset) / old scale, and the new offset puts it
  // back there. At scale 1, offset 0, focus 100 and factor 1.08 the offset becomes 100 − 108 = −8.
  // The clamped scale is used, not the factor, or the focus would drift on a step cut short by a
  // limit.
  return {scale, focus.x() - (focus.x() - viewport.offsetX) / viewport.scale * scale,
          focus.y() - (focus.y() - viewport.offsetY) / viewport.scale * scale};
}

// A step in and a step out do not cancel: 1.08 × 0.92 = 0.9936.
double zoomFactorForWheel(double deltaY) { return deltaY < 0 ? kZoomInFactor : kZoomOutFactor; }

bool nodeHit(const QRectF& box, QPointF point) {
  return box.left() - kNodeHitMargin <= point.x() && point.x() < box.right() + kNodeHitMargin &&
         box.top() - kNodeHitMargin <= point.y() && point.y() < box.bottom() + kNodeHitMargin;
}

// The sides must be in order, left ≤ right and top ≤ bottom, which spannedRect ensures.
bool lassoOverlaps(const QRectF& lasso, const QRectF& box) {
  return lasso.right() > box.left() && lasso.left() < box.right() && lasso.bottom() > box.top() &&
         lasso.top() < box.bottom();
}

QRectF spannedRect(QPointF a, QPointF b) {
  return QRectF(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                QPointF(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

LinkCurve linkCurve(QPointF start, QPointF end) {
  // The floor of 40 applies below about 89 units of horizontal distance.
  const double c = std::max(0.45 * std::abs(end.x() - start.x()), kMinControlDistance);
  return {start, {start.x() + c, start.y()}, {end.x() - c, end.y()}, end};
}

QPointF curvePoint(const LinkCurve& curve, double t) {
  const double u = 1 - t;
  const double a = u * u * u;
  const double b = 3 * u * u * t;
  const double c = 3 * u * t * t;
  const double d = t * t * t;
  // The weights add up to 1 for each t. At t = 0.5 they are 0.125, 0.375, 0.375 and 0.125.
  return curve.start * a + curve.control1 * b + curve.control2 * c + curve.end * d;
}

std::array<QPointF, 3> arrowHead(QPointF tip) {
  // The front corner lies 1 past the tip, making the head 6.5 long and 7.2 high.
  return {QPointF(tip.x() + 1, tip.y()), QPointF(tip.x() - 5.5, tip.y() - 3.6), QPointF(tip.x() - 5.5, tip.y() + 3.6)};
}

QRectF edgeTargetRect(QPointF start, QPointF end) {
  const QPointF mid = (start + end) / 2;
  return {mid.x() - kEdgeTargetSize / 2, mid.y() - kEdgeTargetSize / 2, kEdgeTargetSize, kEdgeTargetSize};
}

EdgeStyle edgeStyle(bool selected, bool hovered, const QString& targetRunStatus) {
  EdgeStyle style;
  // Selection outranks run status. The status match is case-sensitive, unlike nodeKind.
  if (selected) {
    style.color = QColor(0xD9, 0x2D, 0x20);
  } else if (targetRunStatus == u"running") {
    style.color = QColor(0xF7, 0x90, 0x09);
  } else if (targetRunStatus == u"success") {
    style.color = QColor(0x12, 0xB7, 0x6A);
  } else if (targetRunStatus == u"failed") {
    style.color = QColor(0xD9, 0x2D, 0x20);
  } else {
    style.color = QColor(0x61, 0x77, 0xFF);
  }
  style.width = selected || hovered ? 3 : 2.2;
  // Hovering widens the line but leaves the halo faint.
  style.haloOpacity = selected ? 0.35 : 0.2;
  style.haloWidth = style.width + 3;
  return style;
}

QColor draftColor() { return QColor(0x98, 0xA2, 0xFF); }
QColor draftHaloColor() { return QColor(0x98, 0xA2, 0xFF, 0x5A); }

// Negative indices work too, since −5 % 5 is 0.
bool isMajorGridDot(int column, int row) { return column % 5 == 0 && row % 5 == 0; }
QColor majorDotColor() { return QColor(0xC9, 0xD2, 0xE3); }
QColor minorDotColor() { return QColor(0xD8, 0xDD, 0xE9); }

QColor lassoFillColor() { return QColor(0x61, 0x77, 0xFF, 0x22); }
QColor lassoStrokeColor() { return QColor(0x61, 0x77, 0xFF); }

}  // namespace dorvane::workflow_canvas
