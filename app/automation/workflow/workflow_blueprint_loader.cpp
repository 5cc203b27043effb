/*
 * Turns a JSON description of a flow into a workflow graph. Each step object becomes a node with
 * one input and one output port, placed in a row from left to right; then the links become edges,
 * or, without links, the nodes are chained in order. Wrong steps stop the import with an
 * exception, while unusable links are passed over. The ids collected from the steps are what the
 * links are checked against, so the nodes have to be built first.
 */
#include "automation/workflow/workflow_blueprint_loader.h"

#include <algorithm>

#include <QSet>

#include "automation/workflow/workflow_params_data.h"
#include "backend/format_error.h"
#include "backend/json_text.h"

namespace dorvane {
namespace {

// Compared with the type after lower-casing and trimming, so " LLM " is accepted; a step without a
// type is refused.
const QStringList kBlueprintNodeTypes{"input", "code", "llm", "output"};
// Step keys copied into the node's params as texts, in this order.
constexpr const char* kBlueprintParamKeys[] = {"subtitle", "duration", "status", "code", "prompt", "model"};

// Only a null value gets the fallback; an empty text is not null and does not.
QString blueprintText(const Json& object, const char* key, const QString& fallback = QString()) {
  const Json& value = member(object, key);
  return value.is_null() ? fallback : textOf(value);
}

QList<WorkflowPort> blueprintPort(const char* id, const char* label) {
  return {WorkflowPort{.id = QString::fromUtf8(id), .label = QString::fromUtf8(label)}};
}

}  // namespace

WorkflowGraph WorkflowBlueprintLoader::fromDescriptionJson(const QString& text, WorkflowTime now) {
  const Json document = parseJsonText(text.toUtf8(), KeepSource::no);
  if (!document.is_object()) {
    throw JsonTypeError(std::string("workflow description: expected an object, got ") + document.type_name());
  }

  // Points into document, which therefore has to outlive the list.
  QList<const Json*> steps;
  if (const Json* array = optionalList(document, "steps", "workflow description")) {
    for (const Json& element : *array) {
      // Other elements are dropped before counting, so in [5, {}, {}] the two objects become
      // step_0 and step_1.
      if (element.is_object()) steps.append(&element);
    }
  }
  if (steps.isEmpty()) throw FormatError(QStringLiteral("steps 不能为空"));

  QList<WorkflowNode> nodes;
  QSet<QString> ids;
  for (qsizetype i = 0; i < steps.size(); ++i) {
    const Json& step = *steps[i];
    // A default id can collide with a given one: a first step called step_1 followed by a step
    // without an id is refused as a duplicate.
    const QString id = blueprintText(step, "id", QStringLiteral("step_%1").arg(i));
    if (ids.contains(id)) throw FormatError(QStringLiteral("存在重复步骤 id: ") + id);
    ids.insert(id);
    const QString title = blueprintText(step, "title", QStringLiteral("步骤%1").arg(i + 1));
    const QString type = blueprintText(step, "type").toLower().trimmed();
    if (!kBlueprintNodeTypes.contains(type)) {
      throw FormatError(QStringLiteral("不支持的节点类型: ") + type + QStringLiteral("，仅支持 input/code/llm/output"));
    }
    auto params = std::make_shared<WorkflowParams::Data>();
    // Every key is written, with an empty text where the step has none.
    for (const char* key : kBlueprintParamKeys) params->object[key] = utf8(blueprintText(step, key));
    params->object["readonlyGenerated"] = true;
    // The steps stand 280 apart: x is 60, 340, 620 and so on, all at y 180. The port ids in and
    // out are the ones addEdge refers to.
    nodes.append(WorkflowNode(id, type, title, QPointF(60 + 280 * static_cast<double>(i), 180),
                              WorkflowParams(std::move(params)), blueprintPort("in", "输入"),
                              blueprintPort("out", "输出")));
  }
  const auto hasType = [&](const QString& type) {
    return std::any_of(nodes.cbegin(), nodes.cend(), [&](const WorkflowNode& node) { return node.type() == type; });
  };
  if (!hasType(QStringLiteral("input")) || !hasType(QStringLiteral("output"))) {
    throw FormatError(QStringLiteral("流程必须至少包含一个 input 节点和一个 output 节点"));
  }

  QList<WorkflowEdge> edges;
  const auto addEdge = [&](qsizetype index, const QString& from, const QString& to) {
    edges.append(WorkflowEdge{.id = QStringLiteral("edge_%1").arg(index),
                              .fromNodeId = from,
                              .fromPortId = QStringLiteral("out"),
                              .toNodeId = to,
                              .toPortId = QStringLiteral("in")});
  };
  const Json* links = optionalList(document, "links", "workflow description");
  // Only a missing or empty list leads to the chain below. A list whose entries are all unusable
  // gives a graph without edges.
  if (links && !links->empty()) {
    for (std::size_t j = 0; j < links->size(); ++j) {
      const Json& link = (*links)[j];
      if (!link.is_array() || link.size() < 2) continue;
      const QString from = textOf(link[0]);
      const QString to = textOf(link[1]);
      // The edge keeps the link's own index, so a skipped link leaves a gap: with the second of
      // three unusable, the ids are edge_0 and edge_2.
      if (ids.contains(from) && ids.contains(to)) addEdge(static_cast<qsizetype>(j), from, to);
    }
  } else {
    for (qsizetype j = 0; j + 1 < nodes.size(); ++j) addEdge(j, nodes[j].id(), nodes[j + 1].id());
  }

  return WorkflowGraph(WorkflowGraph::kSchemaVersion, blueprintText(document, "id", QStringLiteral("imported-workflow")),
                       blueprintText(document, "name", QStringLiteral("导入流程")), std::move(nodes),
                       std::move(edges), WorkflowViewport{}, now);
}

}  // namespace dorvane
