/*
 * Draws the canvas's edges from the immutable scene the controller publishes. A scene change makes
 * takeScene() store the shared pointer, mark it dirty and request an update; updatePaintNode()
 * then rebuilds the node once and otherwise hands the old one back. On a graphics API the scene
 * becomes one list of coloured triangles, and on the software renderer a render node paints the
 * same curves with QPainter. Both paths draw halo, line and arrow edge by edge and the draft last,
 * so a change to one has to be made in the other.
 */
#include "automation/canvas/workflow_edge_item.h"

#include <cmath>

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGGeometryNode>
#include <QSGRenderNode>
#include <QSGRendererInterface>
#include <QSGVertexColorMaterial>

#include "automation/canvas/workflow_canvas_controller.h"

namespace dorvane {

namespace {

using workflow_canvas::LinkCurve;

// Points along a curve; enough that the flat pieces do not show at the largest zoom.
constexpr int kEdgeCurveSegments = 24;

// Scales the alpha the colour already has instead of replacing it: alpha 0.5 at opacity 0.4 gives
// 0.2.
QColor edgeColorAtOpacity(QColor color, double opacity) {
  color.setAlphaF(float(color.alphaF() * opacity));
  return color;
}

QPainterPath edgeCurvePath(const LinkCurve& curve) {
  QPainterPath path(curve.start);
  path.cubicTo(curve.control1, curve.control2, curve.end);
  return path;
}

QPolygonF edgeArrowPolygon(QPointF tip) {
  const auto head = workflow_canvas::arrowHead(tip);
  return QPolygonF({head[0], head[1], head[2]});
}

// Triangles with premultiplied vertex colours, in drawing order.
class EdgeTriangles {
 public:
  // Samples the curve at 25 points, moves each half the width to both sides along the normal, and
  // fills each of the 24 pieces with two triangles, 144 vertices in all.
  void addStroke(const LinkCurve& curve, double width, const QColor& color) {
    QPointF points[kEdgeCurveSegments + 1];
    for (int i = 0; i <= kEdgeCurveSegments; ++i)
      points[i] = workflow_canvas::curvePoint(curve, double(i) / kEdgeCurveSegments);
    QPointF left[kEdgeCurveSegments + 1];
    QPointF right[kEdgeCurveSegments + 1];
    for (int i = 0; i <= kEdgeCurveSegments; ++i) {
      // An inner point takes its direction from both neighbours, so adjoining pieces share an edge
      // without a gap; the two ends use their single neighbour. For direction (1, 0) and width 4
      // the normal is (0, 2).
      const QPointF before = points[i > 0 ? i - 1 : i];
      const QPointF after = points[i < kEdgeCurveSegments ? i + 1 : i];
      QPointF tangent = after - before;
      const double length = std::hypot(tangent.x(), tangent.y());
      // Coinciding points have no direction; the fixed one avoids a division by zero.
      tangent = length > 0 ? tangent / length : QPointF(1, 0);
      const QPointF normal(-tangent.y() * width / 2, tangent.x() * width / 2);
      left[i] = points[i] + normal;
      right[i] = points[i] - normal;
    }
    for (int i = 0; i < kEdgeCurveSegments; ++i) {
      addTriangle(left[i], right[i], left[i + 1], color);
      addTriangle(right[i], right[i + 1], left[i + 1], color);
    }
  }

  void addArrow(QPointF tip, const QColor& color) {
    const auto head = workflow_canvas::arrowHead(tip);
    addTriangle(head[0], head[1], head[2], color);
  }

  const std::vector<QSGGeometry::ColoredPoint2D>& vertices() const { return vertices_; }

 private:
  void addTriangle(QPointF a, QPointF b, QPointF c, const QColor& color) {
    const float alpha = color.alphaF();
    // The vertex colour material blends premultiplied colours, so each channel is multiplied by
    // alpha: full red at alpha 0.5 is stored as 128, not 255.
    const auto channel = [alpha](float value) { return static_cast<unsigned char>(std::lround(value * alpha * 255)); };
    const unsigned char r = channel(color.redF());
    const unsigned char g = channel(color.greenF());
    const unsigned char b2 = channel(color.blueF());
    const unsigned char a2 = static_cast<unsigned char>(std::lround(alpha * 255));
    for (QPointF p : {a, b, c}) {
      QSGGeometry::ColoredPoint2D vertex;
      vertex.set(float(p.x()), float(p.y()), r, g, b2, a2);
      vertices_.push_back(vertex);
    }
  }

  std::vector<QSGGeometry::ColoredPoint2D> vertices_;
};

// The triangles go into a single list and later ones cover earlier ones, so the order of these
// calls is the stacking order.
EdgeTriangles edgeSceneTriangles(const WorkflowEdgeScene& scene) {
  EdgeTriangles triangles;
  for (const WorkflowEdgeShape& edge : scene.edges) {
    triangles.addStroke(edge.curve, edge.style.haloWidth, edgeColorAtOpacity(edge.style.color, edge.style.haloOpacity));
    triangles.addStroke(edge.curve, edge.style.width, edge.style.color);
    triangles.addArrow(edge.curve.end, edge.style.color);
  }
  if (scene.draft) {
    triangles.addStroke(*scene.draft, workflow_canvas::kDraftHaloWidth, workflow_canvas::draftHaloColor());
    triangles.addStroke(*scene.draft, workflow_canvas::kDraftWidth, workflow_canvas::draftColor());
    triangles.addArrow(scene.draft->end, workflow_canvas::draftColor());
  }
  return triangles;
}

// A cubic curve stays within the rectangle of its end and control points, so that rectangle is
// enough and no exact bounds are needed.
QRectF edgeSceneBounds(const WorkflowEdgeScene& scene) {
  QRectF bounds;
  const auto add = [&bounds](const LinkCurve& curve) {
    bounds |= edgeCurvePath(curve).controlPointRect();
  };
  for (const WorkflowEdgeShape& edge : scene.edges) add(edge.curve);
  if (scene.draft) add(*scene.draft);
  // The widest halo and the arrow head reach a little past the curve.
  return bounds.adjusted(-8, -8, 8, 8);
}

// The software scene graph's form: the same scene painted with QPainter under the item's transform.
class EdgePainterNode : public QSGRenderNode {
 public:
  explicit EdgePainterNode(QQuickWindow* window) : window_(window) {}

  void setScene(std::shared_ptr<const WorkflowEdgeScene> scene) {
    scene_ = std::move(scene);
    // Kept with the scene so that rect() always matches what render() draws.
    bounds_ = scene_ ? edgeSceneBounds(*scene_) : QRectF();
    markDirty(QSGNode::DirtyMaterial);
  }

  void render(const RenderState* state) override {
    auto* painter = static_cast<QPainter*>(
        window_->rendererInterface()->getResource(window_, QSGRendererInterface::PainterResource));
    if (!painter || !scene_) return;
    // The clip region is in window coordinates, so it must be set before the transform, which
    // would otherwise move and scale it.
    if (const QRegion* clip = state->clipRegion(); clip && !clip->isEmpty()) painter->setClipRegion(*clip);
    painter->setTransform(matrix()->toTransform());
    // A render node gets no opacity applied for it and has to take over that of its ancestors
    // itself.
    painter->setOpacity(inheritedOpacity());
    painter->setRenderHint(QPainter::Antialiasing);
    const auto stroke = [painter](const LinkCurve& curve, const QColor& color, double width) {
      painter->setPen(QPen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
      painter->setBrush(Qt::NoBrush);
      painter->drawPath(edgeCurvePath(curve));
    };
    const auto arrow = [painter](QPointF tip, const QColor& color) {
      painter->setPen(Qt::NoPen);
      painter->setBrush(color);
      painter->drawPolygon(edgeArrowPolygon(tip));
    };
    for (const WorkflowEdgeShape& edge : scene_->edges) {
      stroke(edge.curve, edgeColorAtOpacity(edge.style.color, edge.style.haloOpacity), edge.style.haloWidth);
      stroke(edge.curve, edge.style.color, edge.style.width);
      arrow(edge.curve.end, edge.style.color);
    }
    if (scene_->draft) {
      stroke(*scene_->draft, workflow_canvas::draftHaloColor(), workflow_canvas::kDraftHaloWidth);
      stroke(*scene_->draft, workflow_canvas::draftColor(), workflow_canvas::kDraftWidth);
      arrow(scene_->draft->end, workflow_canvas::draftColor());
    }
  }

  StateFlags changedStates() const override { return {}; }
  // Promises the renderer that nothing is painted outside rect(), so the bounds must cover halos
  // and arrow heads too.
  RenderingFlags flags() const override { return BoundedRectRendering; }
  QRectF rect() const override { return bounds_; }

 private:
  QQuickWindow* window_;
  std::shared_ptr<const WorkflowEdgeScene> scene_;
  QRectF bounds_;
};

}  // namespace

// Without this flag the scene graph would not call updatePaintNode().
WorkflowEdgeItem::WorkflowEdgeItem(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents, true); }

WorkflowEdgeItem::~WorkflowEdgeItem() = default;

void WorkflowEdgeItem::setController(WorkflowCanvasController* controller) {
  if (controller_ == controller) return;
  // The old controller must be disconnected first, or its scene changes would go on triggering
  // takeScene().
  if (controller_) disconnect(controller_, nullptr, this, nullptr);
  controller_ = controller;
  if (controller_)
    connect(controller_, &WorkflowCanvasController::edgeSceneChanged, this, &WorkflowEdgeItem::takeScene);
  // Fetches the current scene at once instead of waiting for the next signal. A null controller
  // gives a null scene, which empties the layer.
  takeScene();
  emit controllerChanged();
}

void WorkflowEdgeItem::takeScene() {
  scene_ = controller_ ? controller_->edgeScene() : nullptr;
  sceneDirty_ = true;
  update();
}

QSGNode* WorkflowEdgeItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  const bool software = window()->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
  // An update without a new scene reuses the node. When there is no old node, one is built even if
  // the scene has not changed.
  if (!sceneDirty_ && old) return old;
  sceneDirty_ = false;
  ++geometryBuilds_;
  // This function may run on the render thread, so the signal is queued to be emitted on the
  // item's own thread.
  QMetaObject::invokeMethod(this, &WorkflowEdgeItem::geometryBuildsChanged, Qt::QueuedConnection);

  if (software) {
    auto* node = static_cast<EdgePainterNode*>(old);
    if (!node) node = new EdgePainterNode(window());
    node->setScene(scene_);
    return node;
  }

  auto* node = static_cast<QSGGeometryNode*>(old);
  if (!node) {
    node = new QSGGeometryNode;
    auto* geometry = new QSGGeometry(QSGGeometry::defaultAttributes_ColoredPoint2D(), 0);
    geometry->setDrawingMode(QSGGeometry::DrawTriangles);
    node->setGeometry(geometry);
    // The ownership flags make the node delete its geometry, and below its material, when it is
    // destroyed.
    node->setFlag(QSGNode::OwnsGeometry);
    node->setMaterial(new QSGVertexColorMaterial);
    node->setFlag(QSGNode::OwnsMaterial);
  }
  const EdgeTriangles triangles = scene_ ? edgeSceneTriangles(*scene_) : EdgeTriangles();
  QSGGeometry* geometry = node->geometry();
  // Resizing replaces the vertex storage, so the data pointer is fetched only afterwards. Without
  // a scene the count is 0 and nothing is drawn.
  geometry->allocate(int(triangles.vertices().size()));
  std::copy(triangles.vertices().begin(), triangles.vertices().end(), geometry->vertexDataAsColoredPoint2D());
  // The vertices were changed in place, which the renderer does not notice without this mark.
  node->markDirty(QSGNode::DirtyGeometry);
  return node;
}

}  // namespace dorvane
