/*
 * Converts workflow graphs to and from ordered JSON. Writing goes from the graph down through
 * nodes and edges to ports, each toJson overload building one object. Reading follows the same
 * path with helpers that treat a missing key and a null alike and name the place in the error for
 * a wrong kind. The graph is constructed in the last statement of workflowGraphFromJson, so an
 * exception on the way leaves nothing half built. A node's parameters are taken over whole, so
 * unfamiliar keys survive there, while unfamiliar keys of graphs, nodes, edges and ports are
 * dropped.
 */
#include "automation/workflow/workflow_graph_json.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "automation/workflow/workflow_params_data.h"

namespace dorvane {
namespace {

// The text of a member: `fallback` when missing or null, else the value's text form.
QString workflowTextMember(const Json& object, const char* key, const QString& fallback = QString()) {
  const Json& value = member(object, key);
  return value.is_null() ? fallback : textOf(value);
}

// Being noreturn, it lets callers carry on without an else branch. With params given as a text,
// the message reads "node.params: expected an object, got string".
[[noreturn]] void workflowWrongKind(const char* where, const char* key, const char* expected, const Json& value) {
  throw JsonTypeError(std::string(where) + "." + key + ": expected " + expected + ", got " + value.type_name());
}

// The object member `key`, or null when missing or null; JsonTypeError for any other kind.
const Json* workflowObjectMember(const Json& object, const char* key, const char* where) {
  const Json& value = member(object, key);
  if (value.is_null()) return nullptr;
  if (!value.is_object()) workflowWrongKind(where, key, "an object", value);
  // Points into the caller's JSON, so the result is usable only as long as that object lives
  // unchanged.
  return &value;
}

// The object elements of an array member (missing or null: none).
template <typename T, typename Read>
QList<T> workflowObjectElements(const Json& object, const char* key, const char* where, Read read) {
  QList<T> values;
  const Json* array = optionalList(object, key, where);
  if (!array) return values;
  for (const Json& element : *array) {
    // Skipped elements leave no gap and the rest keep their order: [{"id":"in"},4] gives one port.
    if (element.is_object()) values.append(read(element));
  }
  return values;
}

// A file's "schemaVersion" cut towards zero; a number beyond the range of int (1e300) is held at its end.
int workflowSchemaVersionOf(double number) {
  constexpr double kLowest = std::numeric_limits<int>::min();
  constexpr double kHighest = std::numeric_limits<int>::max();
  // The clamp has to come before the cast, because converting a double outside int's range is
  // undefined. 2.7 gives 2, -3.9 gives -3 and 1e300 gives 2147483647.
  return static_cast<int>(std::clamp(std::trunc(number), kLowest, kHighest));
}

Json workflowPortsJson(const QList<WorkflowPort>& ports) {
  // Starts as an array so that a node without ports is written with [] and not null.
  Json array = Json::array();
  for (const WorkflowPort& port : ports) array.push_back(toJson(port));
  return array;
}

}  // namespace

// The order of these assignments is the key order in the file, because the JSON type keeps
// insertion order. The same holds for the other toJson overloads, so moving a line changes the
// written text.
Json toJson(const WorkflowPort& port) {
  Json object = Json::object();
  object["id"] = utf8(port.id);
  object["label"] = utf8(port.label);
  object["dataType"] = utf8(port.dataType);
  object["multiple"] = port.multiple;
  return object;
}

Json toJson(const WorkflowEdge& edge) {
  Json object = Json::object();
  object["id"] = utf8(edge.id);
  object["fromNodeId"] = utf8(edge.fromNodeId);
  object["fromPortId"] = utf8(edge.fromPortId);
  object["toNodeId"] = utf8(edge.toNodeId);
  object["toPortId"] = utf8(edge.toPortId);
  return object;
}

Json toJson(const WorkflowViewport& viewport) {
  Json object = Json::object();
  object["scale"] = viewport.scale;
  object["offsetX"] = viewport.offsetX;
  object["offsetY"] = viewport.offsetY;
  return object;
}

// Returns a copy of the stored object, with its own key order and value kinds, so nested values
// pass through as they are.
Json toJson(const WorkflowParams& params) { return params.data().object; }

Json toJson(const WorkflowNode& node) {
  Json position = Json::object();
  position["x"] = node.position().x();
  position["y"] = node.position().y();
  Json object = Json::object();
  object["id"] = utf8(node.id());
  object["type"] = utf8(node.type());
  object["title"] = utf8(node.title());
  // Takes its place in the file here, between "title" and "params", although it was filled
  // earlier.
  object["position"] = std::move(position);
  object["params"] = toJson(node.params());
  object["inputs"] = workflowPortsJson(node.inputs());
  object["outputs"] = workflowPortsJson(node.outputs());
  return object;
}

Json toJson(const WorkflowGraph& graph) {
  Json nodes = Json::array();
  for (const WorkflowNode& node : graph.nodes()) nodes.push_back(toJson(node));
  Json edges = Json::array();
  for (const WorkflowEdge& edge : graph.edges()) edges.push_back(toJson(edge));
  Json object = Json::object();
  // Writes the version the graph carries, not kSchemaVersion, so a graph read with version 3 is
  // saved with 3 again.
  object["schemaVersion"] = graph.schemaVersion();
  object["id"] = utf8(graph.id());
  object["name"] = utf8(graph.name());
  object["nodes"] = std::move(nodes);
  object["edges"] = std::move(edges);
  object["viewport"] = toJson(graph.viewport());
  object["updatedAt"] = utf8(graph.updatedAt().toIsoText());
  return object;
}

// The texts accept any kind, but "multiple" must be a flag: "yes" is refused, while a null or
// missing one becomes false.
WorkflowPort workflowPortFromJson(const Json& object) {
  return WorkflowPort{.id = workflowTextMember(object, "id"),
                      .label = workflowTextMember(object, "label"),
                      .dataType = workflowTextMember(object, "dataType", QStringLiteral("dynamic")),
                      .multiple = optionalFlag(object, "multiple", "port").value_or(false)};
}

// Nothing checks that the nodes or ports exist. {"toNodeId":1.5} gives an edge to "1.5" whose
// other four texts are empty.
WorkflowEdge workflowEdgeFromJson(const Json& object) {
  return WorkflowEdge{.id = workflowTextMember(object, "id"),
                      .fromNodeId = workflowTextMember(object, "fromNodeId"),
                      .fromPortId = workflowTextMember(object, "fromPortId"),
                      .toNodeId = workflowTextMember(object, "toNodeId"),
                      .toPortId = workflowTextMember(object, "toPortId")};
}

// Each number falls back on its own, so {"scale":2} gives scale 2 with both offsets 0.
WorkflowViewport workflowViewportFromJson(const Json& object) {
  return WorkflowViewport{.scale = optionalNumber(object, "scale", "viewport").value_or(1.0),
                          .offsetX = optionalNumber(object, "offsetX", "viewport").value_or(0.0),
                          .offsetY = optionalNumber(object, "offsetY", "viewport").value_or(0.0)};
}

WorkflowParams workflowParamsFromJson(const Json& object) {
  // workflowNodeFromJson passes only objects, but this function can also be called directly with
  // any value.
  if (!object.is_object()) workflowWrongKind("node", "params", "an object", object);
  // Filled while still mutable, then handed over as a pointer to const, after which copies of the
  // parameters can share it.
  auto data = std::make_shared<WorkflowParams::Data>();
  data->object = object;
  return WorkflowParams(std::move(data));
}

WorkflowNode workflowNodeFromJson(const Json& object) {
  // Stays at (0, 0) when "position" is absent; a position with only "x" still gets 0 for y.
  QPointF position;
  if (const Json* at = workflowObjectMember(object, "position", "node")) {
    position = QPointF(optionalNumber(*at, "x", "position").value_or(0.0),
                       optionalNumber(*at, "y", "position").value_or(0.0));
  }
  const Json* params = workflowObjectMember(object, "params", "node");
  return WorkflowNode(workflowTextMember(object, "id"), workflowTextMember(object, "type"), workflowTextMember(object, "title"), position,
                      params ? workflowParamsFromJson(*params) : WorkflowParams(),
                      workflowObjectElements<WorkflowPort>(object, "inputs", "node", workflowPortFromJson),
                      workflowObjectElements<WorkflowPort>(object, "outputs", "node", workflowPortFromJson));
}

WorkflowGraph workflowGraphFromJson(const Json& object, WorkflowTime now) {
  if (!object.is_object()) throw JsonTypeError(std::string("workflow: expected an object, got ") + object.type_name());
  QList<WorkflowNode> nodes = workflowObjectElements<WorkflowNode>(object, "nodes", "workflow", workflowNodeFromJson);
  QList<WorkflowEdge> edges = workflowObjectElements<WorkflowEdge>(object, "edges", "workflow", workflowEdgeFromJson);
  const std::optional<double> schemaVersion = optionalNumber(object, "schemaVersion", "workflow");
  const Json* viewport = workflowObjectMember(object, "viewport", "workflow");
  // Goes through the text form, so a value of another kind is merely tried as a time and falls
  // back to `now`; it raises no JsonTypeError as the neighbouring keys do.
  const Json& updatedAt = member(object, "updatedAt");
  const std::optional<WorkflowTime> stamped =
      updatedAt.is_null() ? std::nullopt : WorkflowTime::fromIsoText(textOf(updatedAt));
  return WorkflowGraph(schemaVersion ? workflowSchemaVersionOf(*schemaVersion) : WorkflowGraph::kSchemaVersion,
                       workflowTextMember(object, "id", WorkflowGraph::defaultId()),
                       workflowTextMember(object, "name", WorkflowGraph::defaultName()), std::move(nodes), std::move(edges),
                       viewport ? workflowViewportFromJson(*viewport) : WorkflowViewport{}, stamped.value_or(now));
}

QByteArray workflowGraphToJsonText(const WorkflowGraph& graph) { return dumpJson(toJson(graph)); }

// Parsing comes first, so broken text gives a FormatError before any member's kind is looked at.
WorkflowGraph workflowGraphFromJsonText(const QByteArray& text, WorkflowTime now) {
  return workflowGraphFromJson(parseJsonText(text, KeepSource::no), now);
}

}  // namespace dorvane
