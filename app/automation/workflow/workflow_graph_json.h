#pragma once

// The JSON form of a workflow graph (a graph file): keys in a fixed order, written compact in UTF-8 with
// non-ASCII characters as themselves.
//
// Reading fails as a whole, returning nothing partial:
// - JsonTypeError (backend/json_text.h) for a key present with the wrong JSON kind: "nodes" or "edges" not an
//   array; "viewport", "position" or "params" not an object; "schemaVersion", "x", "y", "scale", "offsetX" or
//   "offsetY" not a number; "multiple" not a flag. A null counts as absent.
// - FormatError (backend/format_error.h) for a text that is not JSON (workflowGraphFromJsonText only).
// Texts are read leniently: a missing key or null gives the default, any other value its text form (7 gives "7").
// Elements of "nodes", "edges", "inputs" and "outputs" that are not objects are skipped. A missing or unreadable
// "updatedAt" gives `now`. "schemaVersion" is cut towards zero and held within the range of int.
#include <QByteArray>

#include "automation/workflow/workflow_graph.h"
#include "backend/json_text.h"

namespace dorvane {

Json toJson(const WorkflowPort& port);
Json toJson(const WorkflowEdge& edge);
Json toJson(const WorkflowViewport& viewport);
Json toJson(const WorkflowParams& params);
Json toJson(const WorkflowNode& node);
Json toJson(const WorkflowGraph& graph);

WorkflowPort workflowPortFromJson(const Json& object);
WorkflowEdge workflowEdgeFromJson(const Json& object);
WorkflowViewport workflowViewportFromJson(const Json& object);
// A copy of the object's entries (JsonTypeError when it is not an object).
WorkflowParams workflowParamsFromJson(const Json& object);
WorkflowNode workflowNodeFromJson(const Json& object);
WorkflowGraph workflowGraphFromJson(const Json& object, WorkflowTime now);

// The compact UTF-8 text of a graph file.
QByteArray workflowGraphToJsonText(const WorkflowGraph& graph);
// Parses the text (FormatError when it is not JSON; JsonTypeError when the top level is not an object) and reads it.
WorkflowGraph workflowGraphFromJsonText(const QByteArray& text, WorkflowTime now);

}  // namespace dorvane
