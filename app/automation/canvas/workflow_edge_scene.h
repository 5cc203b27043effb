#pragma once

// What the edge layer draws, in world units: one curve a drawable edge, in the graph's edge order, with its
// style, then the connection being dragged. The canvas controller builds a new scene only when the nodes, the
// edges, the draft, the run statuses or the selected or hovered edge change; a pan or a zoom keeps it.
#include <optional>
#include <vector>

#include <QString>

#include "automation/canvas/workflow_canvas_geometry.h"

namespace dorvane {

struct WorkflowEdgeShape {
  QString edgeId;
  workflow_canvas::LinkCurve curve;
  workflow_canvas::EdgeStyle style;
};

struct WorkflowEdgeScene {
  std::vector<WorkflowEdgeShape> edges;
  // From the source's output anchor to the free end; absent without a draft or when its source node is gone.
  std::optional<workflow_canvas::LinkCurve> draft;
};

}  // namespace dorvane
