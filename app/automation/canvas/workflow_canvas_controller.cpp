/*
 * Turns canvas input into changes of the editor state and the graph, and turns the state back into
 * what the canvas draws. Input handlers write the state's cells or call the graph controller; the
 * state's change signals then run the refresh functions, which rebuild the card rows, the edge hit
 * squares and the edge scene. Handlers therefore do not refresh anything themselves. Pointer
 * positions arrive in screen units and are mapped through the viewport before they meet nodes,
 * which live in world units. A drag is a start, its updates and an end, with its progress kept in
 * the pan and lasso flags or in the state's draft connection.
 */
#include "automation/canvas/workflow_canvas_controller.h"

#include <cmath>
#include <limits>

#include <QHash>
#include <QSet>

#include "automation/canvas/workflow_canvas_geometry.h"
#include "automation/canvas/workflow_canvas_rows_model.h"
#include "automation/workflow/workflow_editor_state.h"
#include "automation/workflow/workflow_graph_controller.h"

namespace dorvane {

namespace {

namespace geo = workflow_canvas;

// Ctrl or Shift, alone or together with other modifiers. The same test makes a node tap toggle and
// a background drag draw a lasso.
bool togglesSelection(int modifiers) { return (modifiers & (Qt::ControlModifier | Qt::ShiftModifier)) != 0; }

// Edges are drawn between the nodes found by id; where ids repeat (only a loaded file can do that) the later node
// is the one drawn under the edge.
QHash<QString, const WorkflowNode*> canvasNodesById(const QList<WorkflowNode>& nodes) {
  // The values point into the given list, so the hash may be used only while that list stays
  // unchanged; the callers build it afresh and drop it on return. A lookup of an unknown id gives
  // a null pointer.
  QHash<QString, const WorkflowNode*> byId;
  byId.reserve(nodes.size());
  for (const WorkflowNode& node : nodes) byId.insert(node.id(), &node);
  return byId;
}

}  // namespace

// The state and the graph controller are held by reference and must outlive this object. Both row
// models are its QObject children and go with it. The order of the role names is a contract:
// refreshNodes and refreshEdgeTargets fill each row by position, so a role added here needs its
// value at the same place there.
WorkflowCanvasController::WorkflowCanvasController(WorkflowEditorState& state, WorkflowGraphController& graph,
                                                   QObject* parent)
    : QObject(parent),
      state_(state),
      graph_(graph),
      nodes_(new WorkflowCanvasRowsModel({"nodeId", "title", "type", "subtitle", "duration", "runStatus", "selected",
                                          "connectTarget", "worldX", "worldY", "nodeWidth", "nodeHeight"},
                                         this)),
      edgeTargets_(new WorkflowCanvasRowsModel({"edgeId", "targetX", "targetY", "targetSize"}, this)) {
  // For changes that can touch anything drawn. The connections below run just the parts that read
  // the changed cell.
  const auto nodesAndEdges = [this] {
    refreshNodes();
    refreshEdgeTargets();
    rebuildEdgeScene();
  };
  connect(&state_, &WorkflowEditorState::graphChanged, this, nodesAndEdges);
  // A status shows on the card and colours the edges that lead into the node, but moves nothing,
  // so the hit squares stay as they are.
  connect(&state_, &WorkflowEditorState::nodeRunStatusChanged, this, [this] {
    refreshNodes();
    rebuildEdgeScene();
  });
  // The draft decides whether a hovered node counts as a connect target, and its curve is part of
  // the edge scene.
  connect(&state_, &WorkflowEditorState::draftConnectionChanged, this, [this] {
    refreshNodes();
    rebuildEdgeScene();
  });
  connect(&state_, &WorkflowEditorState::selectedNodeIdsChanged, this, &WorkflowCanvasController::refreshNodes);
  // The hovered node reaches the rows as connectTarget, and only while a draft exists.
  connect(&state_, &WorkflowEditorState::hoverNodeIdChanged, this, &WorkflowCanvasController::refreshNodes);
  connect(&state_, &WorkflowEditorState::selectedEdgeIdChanged, this, &WorkflowCanvasController::rebuildEdgeScene);
  connect(&state_, &WorkflowEditorState::hoverEdgeIdChanged, this, &WorkflowCanvasController::rebuildEdgeScene);
  connect(&state_, &WorkflowEditorState::viewportChanged, this, &WorkflowCanvasController::viewportChanged);
  connect(&state_, &WorkflowEditorState::lassoChanged, this, &WorkflowCanvasController::lassoChanged);
  // The signals report later changes only; this first run fills the models and the scene from the
  // state as it is now.
  nodesAndEdges();
}

WorkflowCanvasController::~WorkflowCanvasController() = default;

QObject* WorkflowCanvasController::nodesModel() const { return nodes_; }
QObject* WorkflowCanvasController::edgeTargetsModel() const { return edgeTargets_; }
bool WorkflowCanvasController::hasLasso() const { return state_.lasso().has_value(); }
// An empty rectangle when no lasso is drawn.
QRectF WorkflowCanvasController::lassoRect() const { return state_.lasso() ? state_.lasso()->rect() : QRectF(); }
double WorkflowCanvasController::scale() const { return state_.graph().viewport().scale; }
double WorkflowCanvasController::offsetX() const { return state_.graph().viewport().offsetX; }
double WorkflowCanvasController::offsetY() const { return state_.graph().viewport().offsetY; }

// --- background ---

void WorkflowCanvasController::backgroundTap() {
  emit focusRequested();
  state_.setSelectedNodeIds({});
  state_.setSelectedEdgeId(std::nullopt);
  state_.setDraftConnection(std::nullopt);
  state_.setHoverNodeId(std::nullopt);
}

void WorkflowCanvasController::backgroundDragStart(QPointF point, int modifiers) {
  emit focusRequested();
  // Both flags are cleared before the hit test, so a drag that starts on a card or in its margin
  // leaves neither set and its updates and end do nothing.
  panning_ = false;
  lassoing_ = false;
  if (findNodeAt(geo::screenToWorld(point, state_.graph().viewport()))) return;
  if (togglesSelection(modifiers)) {
    lassoing_ = true;
    lassoStart_ = point;
    // Starts with both corners on the pressed point; updates move the second corner only.
    state_.setLasso(WorkflowLasso{point, point});
  } else {
    panning_ = true;
    lastPanPoint_ = point;
  }
}

void WorkflowCanvasController::backgroundDragUpdate(QPointF point) {
  if (lassoing_) state_.setLasso(WorkflowLasso{lassoStart_, point});
  if (panning_) {
    // The step since the last update, not since the start, because it is added to an offset that
    // already holds the earlier steps. Steps of (7, 0) and (3, -5) shift the offset by (10, -5) in
    // all. Offsets are in screen units, so the scale plays no part.
    const QPointF d = point - lastPanPoint_;
    lastPanPoint_ = point;
    const WorkflowViewport& viewport = state_.graph().viewport();
    graph_.setViewport(viewport.copyWith({.offsetX = viewport.offsetX + d.x(), .offsetY = viewport.offsetY + d.y()}));
  }
}

void WorkflowCanvasController::backgroundDragEnd() {
  // Must come before the flags are cleared, as it depends on lassoing_.
  if (lassoing_) finishLasso();
  panning_ = false;
  lassoing_ = false;
}

void WorkflowCanvasController::wheel(QPointF point, double deltaY) {
  graph_.setViewport(geo::zoomAt(point, state_.graph().viewport(), geo::zoomFactorForWheel(deltaY)));
}

bool WorkflowCanvasController::key(int key, bool isAutoRepeat) {
  // Checked before the key itself, so holding Delete down deletes once and the repeats are
  // reported as unused.
  if (isAutoRepeat) return false;
  switch (key) {
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
      // The key counts as used even when nothing is selected.
      deleteSelected();
      return true;
    case Qt::Key_Escape:
      state_.setDraftConnection(std::nullopt);
      state_.setSelectedNodeIds({});
      state_.setSelectedEdgeId(std::nullopt);
      state_.setLasso(std::nullopt);
      return true;
    default:
      return false;
  }
}

// An edge and nodes can be selected together, since a tap with Ctrl or Shift on a card keeps the
// selected edge. Both are removed here, each selection being cleared after its removal.
void WorkflowCanvasController::deleteSelected() {
  if (const std::optional<QString> edgeId = state_.selectedEdgeId()) {
    graph_.disconnectEdge(*edgeId);
    state_.setSelectedEdgeId(std::nullopt);
  }
  if (!state_.selectedNodeIds().isEmpty()) {
    const QStringList& ids = state_.selectedNodeIds();
    // The ids are copied into a set before the call, so removal does not work on the selection
    // list that the reference names.
    graph_.removeNodes(QSet<QString>(ids.begin(), ids.end()));
    state_.setSelectedNodeIds({});
  }
}

// Selects the nodes the lasso overlaps, in the graph's node order, replacing the earlier
// selection. A lasso over empty space leaves the selection alone.
void WorkflowCanvasController::finishLasso() {
  lassoing_ = false;
  const std::optional<WorkflowLasso> lasso = state_.lasso();
  // Escape can clear the lasso while the drag is still going on; then there is no area to collect
  // from.
  if (!lasso) return;
  const WorkflowViewport& viewport = state_.graph().viewport();
  // The corners may come in any order, as a lasso can be dragged up and left; the spanned
  // rectangle puts them right. At scale 0.5 screen corners (250, 60) and (120, 40) give the world
  // area x 240 to 500, y 80 to 120.
  const QRectF area = geo::spannedRect(geo::screenToWorld(lasso->start, viewport), geo::screenToWorld(lasso->end, viewport));
  QStringList collected;
  for (const WorkflowNode& node : state_.graph().nodes())
    if (geo::lassoOverlaps(area, geo::nodeBox(node.position(), node.type()))) collected.append(node.id());
  state_.setLasso(std::nullopt);
  if (!collected.isEmpty()) state_.setSelectedNodeIds(collected);
}

// --- node cards ---

void WorkflowCanvasController::nodeTap(const QString& nodeId, int modifiers) {
  emit focusRequested();
  if (!togglesSelection(modifiers)) {
    state_.setSelectedNodeIds({nodeId});
    state_.setSelectedEdgeId(std::nullopt);
    return;
  }
  // Works on a copy and sets it whole. A newly added id goes to the end, so the list keeps the
  // order of the taps.
  QStringList ids = state_.selectedNodeIds();
  if (ids.contains(nodeId)) ids.removeAll(nodeId);
  else ids.append(nodeId);
  state_.setSelectedNodeIds(ids);
}

// Takes the movement since the last update, as moveNodeBy adds it to the current position.
// Dividing by the scale keeps the card under the pointer: 13 screen units at scale 0.5 are 26
// world units.
void WorkflowCanvasController::nodeDragUpdate(const QString& nodeId, double dx, double dy) {
  graph_.moveNodeBy(nodeId, QPointF(dx, dy) / state_.graph().viewport().scale);
}

void WorkflowCanvasController::nodeDragEnd(const QString& nodeId) {
  // The node may have been deleted while it was dragged.
  const WorkflowNode* node = state_.graph().findNode(nodeId);
  if (!node) return;
  const QPointF position = node->position();
  const QPointF snapped = geo::snapOffset(position);
  // A node already on the grid is not moved, which would otherwise count as a change of the graph
  // and stamp its update time.
  if (snapped != position) graph_.moveNode(nodeId, snapped);
}

// --- connections ---

void WorkflowCanvasController::outputPortTap(const QString& nodeId) { outputPortDragStart(nodeId); }

// Starts a draft whose loose end lies on the node's own output anchor, so its curve has no length
// until a drag moves it. A tap does the same and leaves the draft waiting for an input tap. An
// unknown id leaves the current draft as it is.
void WorkflowCanvasController::outputPortDragStart(const QString& nodeId) {
  const WorkflowNode* node = state_.graph().findNode(nodeId);
  if (!node) return;
  state_.setDraftConnection(
      WorkflowDraftConnection{nodeId, QStringLiteral("out"), geo::outputAnchor(node->position(), node->type())});
}

void WorkflowCanvasController::outputPortDragUpdate(const QString&, double dx, double dy) {
  const std::optional<WorkflowDraftConnection> draft = state_.draftConnection();
  // Escape drops the draft in mid-drag; the remaining updates and the end then have nothing to act
  // on.
  if (!draft) return;
  // The draft's pointer is in world units and gathers the screen steps, each divided by the scale.
  const QPointF end = draft->pointer + QPointF(dx, dy) / state_.graph().viewport().scale;
  state_.setDraftConnection(draft->copyWith(end));
  state_.setHoverNodeId(findInputTargetNodeId(draft->fromNodeId, end));
}

void WorkflowCanvasController::outputPortDragEnd(const QString&) {
  const std::optional<WorkflowDraftConnection> draft = state_.draftConnection();
  if (!draft) return;
  // The target is searched again from the draft's last point, by the same rule that marked the
  // hovered card. The draft ends here whether or not a connection was made.
  if (const std::optional<QString> target = findInputTargetNodeId(draft->fromNodeId, draft->pointer))
    graph_.connectPorts(draft->fromNodeId, *target);
  state_.setDraftConnection(std::nullopt);
  state_.setHoverNodeId(std::nullopt);
}

void WorkflowCanvasController::inputPortTap(const QString& nodeId) {
  const std::optional<WorkflowDraftConnection> draft = state_.draftConnection();
  if (!draft) return;
  // A refused connection, such as a node to itself, keeps the draft so another input can be
  // tapped. A drag end differs: it drops the draft in either case.
  if (!graph_.connectPorts(draft->fromNodeId, nodeId)) return;
  state_.setDraftConnection(std::nullopt);
  state_.setHoverNodeId(std::nullopt);
}

// --- edges ---

void WorkflowCanvasController::edgeHover(const QString& edgeId, bool entered) {
  state_.setHoverEdgeId(entered ? std::optional<QString>(edgeId) : std::nullopt);
}

void WorkflowCanvasController::edgeTap(const QString& edgeId) {
  state_.setSelectedEdgeId(edgeId);
  state_.setSelectedNodeIds({});
}

// --- hit tests ---

std::optional<QString> WorkflowCanvasController::findNodeAt(QPointF world) const {
  const QList<WorkflowNode>& nodes = state_.graph().nodes();
  // Later nodes lie on top, so the search runs from the back and the first hit is the top-most.
  for (auto it = nodes.crbegin(); it != nodes.crend(); ++it)
    if (geo::nodeHit(geo::nodeBox(it->position(), it->type()), world)) return it->id();
  return std::nullopt;
}

std::optional<QString> WorkflowCanvasController::findInputTargetNodeId(const QString& sourceId, QPointF world) const {
  std::optional<QString> candidate;
  double best = std::numeric_limits<double>::infinity();
  for (const WorkflowNode& node : state_.graph().nodes()) {
    if (node.id() == sourceId) continue;
    const QPointF anchor = geo::inputAnchor(node.position(), node.type());
    const double distance = std::hypot(world.x() - anchor.x(), world.y() - anchor.y());
    // Both comparisons are strict: a point exactly at the drop radius finds nothing, and of two
    // equally near nodes the earlier one stays.
    if (distance < geo::kDropRadius && distance < best) {
      best = distance;
      candidate = node.id();
    }
  }
  return candidate;
}

// --- what the canvas draws ---

void WorkflowCanvasController::refreshNodes() {
  const QStringList& selected = state_.selectedNodeIds();
  const QMap<QString, QString>& statuses = state_.nodeRunStatus();
  // Without a draft, a hovered node is no connect target and no card is marked.
  const std::optional<QString> connectTarget =
      state_.draftConnection() ? state_.hoverNodeId() : std::optional<QString>();
  // A node that is the same value as before, with the same selection, statuses and target, keeps its row: a drag
  // update rebuilds the dragged card's row only.
  const bool sameMarks = selected == rowsSelection_ && statuses == rowsStatuses_ && connectTarget == rowsConnectTarget_;
  const QList<QVariantList>& previousRows = nodes_->rows();
  const QList<WorkflowNode>& nodes = state_.graph().nodes();
  QList<QVariantList> rows;
  rows.reserve(nodes.size());
  for (qsizetype i = 0; i < nodes.size(); ++i) {
    const WorkflowNode& node = nodes[i];
    // Rows are matched by position, not by id, so after a removal the rows behind the gap are
    // built anew. The two size checks cover a graph that has grown since the last refresh.
    if (sameMarks && i < rowsNodes_.size() && i < previousRows.size() && rowsNodes_[i].sameAs(node)) {
      rows.append(previousRows[i]);
      continue;
    }
    const QSizeF size = geo::nodeSize(node.type());
    // The values follow the order of the role names in the constructor. A node without a status
    // gets an empty string, and an empty connectTarget equals no id.
    rows.append(QVariantList{node.id(), node.title(), node.type(), node.params().text(QStringLiteral("subtitle")),
                             node.params().text(QStringLiteral("duration")), statuses.value(node.id()),
                             selected.contains(node.id()), connectTarget == node.id(), node.position().x(),
                             node.position().y(), size.width(), size.height()});
  }
  // Remembered only after the loop, which compares against the previous values.
  rowsNodes_ = nodes;
  rowsSelection_ = selected;
  rowsStatuses_ = statuses;
  rowsConnectTarget_ = connectTarget;
  nodes_->setRows(std::move(rows));
}

void WorkflowCanvasController::refreshEdgeTargets() {
  const QHash<QString, const WorkflowNode*> byId = canvasNodesById(state_.graph().nodes());
  QList<QVariantList> rows;
  rows.reserve(state_.graph().edges().size());
  for (const WorkflowEdge& edge : state_.graph().edges()) {
    const WorkflowNode* from = byId.value(edge.fromNodeId);
    const WorkflowNode* to = byId.value(edge.toNodeId);
    // An edge whose node is gone gets no hit square; rebuildEdgeScene skips the same edges, so
    // what is drawn and what can be tapped agree.
    if (!from || !to) continue;
    const QRectF square = geo::edgeTargetRect(geo::outputAnchor(from->position(), from->type()),
                                              geo::inputAnchor(to->position(), to->type()));
    rows.append(QVariantList{edge.id, square.x(), square.y(), square.width()});
  }
  edgeTargets_->setRows(std::move(rows));
}

void WorkflowCanvasController::rebuildEdgeScene() {
  const QHash<QString, const WorkflowNode*> byId = canvasNodesById(state_.graph().nodes());
  const QMap<QString, QString>& statuses = state_.nodeRunStatus();
  // A fresh scene each time, never a change to the current one: whoever still holds the old
  // pointer keeps a complete, unchanging scene.
  auto scene = std::make_shared<WorkflowEdgeScene>();
  scene->edges.reserve(size_t(state_.graph().edges().size()));
  for (const WorkflowEdge& edge : state_.graph().edges()) {
    const WorkflowNode* from = byId.value(edge.fromNodeId);
    const WorkflowNode* to = byId.value(edge.toNodeId);
    if (!from || !to) continue;
    const geo::LinkCurve curve = geo::linkCurve(geo::outputAnchor(from->position(), from->type()),
                                                geo::inputAnchor(to->position(), to->type()));
    // The status that styles an edge is that of the node it leads into.
    scene->edges.push_back({edge.id, curve,
                            geo::edgeStyle(state_.selectedEdgeId() == edge.id, state_.hoverEdgeId() == edge.id,
                                           statuses.value(edge.toNodeId))});
  }
  if (const std::optional<WorkflowDraftConnection>& draft = state_.draftConnection()) {
    // If the source node no longer exists, the scene has no draft curve.
    if (const WorkflowNode* from = byId.value(draft->fromNodeId))
      scene->draft = geo::linkCurve(geo::outputAnchor(from->position(), from->type()), draft->pointer);
  }
  edgeScene_ = std::move(scene);
  // Sent after the swap, so a receiver that asks for the scene gets the new one.
  emit edgeSceneChanged();
}

}  // namespace dorvane
