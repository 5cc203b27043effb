// Step-list descriptions turned into graphs: nodes in a row, links or a chain, and the checks in their order.
#include "automation/workflow/workflow_blueprint_loader.h"

#include <gtest/gtest.h>

#include "backend/format_error.h"
#include "backend/json_text.h"
#include "testing/qt_printers.h"

namespace dorvane {
namespace workflow_blueprint_loader_test {

// The last digit is a lone microsecond, so the updatedAt comparison below would fail if the stamp
// were rounded to milliseconds on its way into the graph.
const WorkflowTime kNow = WorkflowTime::fromMicros(1'767'600'000'000'001);

WorkflowGraph load(const QString& text) { return WorkflowBlueprintLoader::fromDescriptionJson(text, kNow); }

// Flattens edges to text so that one list comparison covers ids, ends, ports and order:
// "edge_0:in.out>ask.in" runs from port "out" of node "in" to port "in" of node "ask".
QStringList edgeDescriptions(const WorkflowGraph& graph) {
  QStringList edges;
  for (const WorkflowEdge& e : graph.edges()) {
    edges.append(e.id + ":" + e.fromNodeId + "." + e.fromPortId + ">" + e.toNodeId + "." + e.toPortId);
  }
  return edges;
}

// The fallback text matches none of the expected messages, so a description that loads without
// error shows up as a mismatch instead of passing unnoticed.
QString formatErrorOf(const QString& text) {
  try {
    load(text);
  } catch (const FormatError& error) {
    return error.message();
  }
  return QStringLiteral("(no format error)");
}

TEST(WorkflowBlueprintLoaderTest, StepsWithoutLinksStandInARowAndAreChained) {
  // The type " LLM " has blanks and capitals on purpose: it must come out as "llm". The step "in"
  // also shares its name with the input port, which the edge texts below keep apart.
  const WorkflowGraph graph = load(R"({"id":"flow","name":"审查","steps":[
      {"id":"in","type":"input","title":"材料","subtitle":"合同全文","extra":1},
      {"id":"ask","type":" LLM ","prompt":"找出风险","model":"m","duration":1.5,"status":null},
      {"id":"out","type":"output"}]})");
  EXPECT_EQ(graph.schemaVersion(), 1);
  EXPECT_EQ(graph.id(), "flow");
  EXPECT_EQ(graph.name(), "审查");
  EXPECT_EQ(graph.viewport(), WorkflowViewport{});
  EXPECT_EQ(graph.updatedAt(), kNow);
  ASSERT_EQ(graph.nodes().size(), 3);
  // The x values are 60 + 280 * i for i = 0, 1, 2.
  const QList<QPointF> positions{{60, 180}, {340, 180}, {620, 180}};
  for (int i = 0; i < 3; ++i) {
    const WorkflowNode& node = graph.nodes()[i];
    EXPECT_EQ(node.position(), positions[i]);
    EXPECT_EQ(node.inputs(), (QList<WorkflowPort>{{"in", "输入", "dynamic", false}}));
    EXPECT_EQ(node.outputs(), (QList<WorkflowPort>{{"out", "输出", "dynamic", false}}));
    // The same ordered key list is expected of all three nodes although their steps give different
    // fields: a field missing from a step still gets its key, while "extra" gets none.
    EXPECT_EQ(node.params().keys(),
              (QStringList{"subtitle", "duration", "status", "code", "prompt", "model", "readonlyGenerated"}));
    EXPECT_EQ(node.params().value("readonlyGenerated"), QVariant(true));
  }
  EXPECT_EQ(graph.nodes()[1].type(), "llm");
  EXPECT_EQ(graph.nodes()[1].params().text("prompt"), "找出风险");
  EXPECT_EQ(graph.nodes()[1].params().value("duration"), QVariant("1.5")) << "copied as text";
  EXPECT_EQ(graph.nodes()[1].params().value("status"), QVariant("")) << "null is the empty text";
  EXPECT_EQ(graph.nodes()[0].params().text("subtitle"), "合同全文");
  EXPECT_FALSE(graph.nodes()[0].params().contains("extra"));
  // Three steps without links give two chain edges, numbered from 0.
  EXPECT_EQ(edgeDescriptions(graph), (QStringList{"edge_0:in.out>ask.in", "edge_1:ask.out>out.in"}));
}

TEST(WorkflowBlueprintLoaderTest, DefaultsNameUnnamedStepsAndTheGraph) {
  // The bare 7 is dropped before steps are numbered, so the output step becomes "step_1" and
  // stands at 60 + 280 = 340, with no gap. Default ids count from 0 but default titles from 1, and
  // the numeric title 3 is taken as text.
  const WorkflowGraph graph = load(R"({"steps":[{"type":"input"},7,{"type":"output","title":3}]})");
  EXPECT_EQ(graph.id(), "imported-workflow");
  EXPECT_EQ(graph.name(), "导入流程");
  ASSERT_EQ(graph.nodes().size(), 2);
  EXPECT_EQ(graph.nodes()[0].id(), "step_0");
  EXPECT_EQ(graph.nodes()[0].title(), "步骤1");
  EXPECT_EQ(graph.nodes()[1].id(), "step_1") << "counted among the object steps";
  EXPECT_EQ(graph.nodes()[1].title(), "3");
  EXPECT_EQ(graph.nodes()[1].position(), QPointF(340, 180));
}

TEST(WorkflowBlueprintLoaderTest, LinksAreTakenAsGivenAndNamedByTheirPosition) {
  const QString steps = R"("steps":[{"id":"a","type":"input"},{"id":"b","type":"llm"},{"id":"c","type":"output"}])";
  // In the first case ["a","x"] names no step and is dropped, yet it uses up position 0, so the
  // surviving link is "edge_1". Malformed links give a graph without edges rather than a chain; an
  // empty or null list does bring the chain back. The long case shows that a third element is
  // ignored, that self links and repeats are kept, and that [1,"a"] goes because no step has the
  // id "1".
  struct Case {
    const char* links;
    QStringList edges;
  } const cases[] = {
      {R"([["a","x"],["a","b"]])", {"edge_1:a.out>b.in"}},
      {R"([["a"]])", {}},
      {R"(["a","b"])", {}},
      {R"([["a","c","b"],["c","c"],["a","c"],["b","c"],[1,"a"]])",
       {"edge_0:a.out>c.in", "edge_1:c.out>c.in", "edge_2:a.out>c.in", "edge_3:b.out>c.in"}},
      {R"([])", {"edge_0:a.out>b.in", "edge_1:b.out>c.in"}},
      {R"(null)", {"edge_0:a.out>b.in", "edge_1:b.out>c.in"}},
  };
  for (const Case& c : cases) {
    const WorkflowGraph graph = load(QStringLiteral("{%1,\"links\":%2}").arg(steps, QString::fromUtf8(c.links)));
    EXPECT_EQ(edgeDescriptions(graph), c.edges) << c.links;
  }
}

TEST(WorkflowBlueprintLoaderTest, NumericLinkEndsMatchStepIdsByText) {
  // Each end mixes kinds in its own way: step id 1 is a number that becomes the text "1", while
  // the link end 2 is a number that must find the string id "2".
  const WorkflowGraph graph =
      load(R"({"steps":[{"id":1,"type":"input"},{"id":"2","type":"output"}],"links":[[1,2]]})");
  EXPECT_EQ(edgeDescriptions(graph), QStringList{"edge_0:1.out>2.in"});
}

TEST(WorkflowBlueprintLoaderTest, RefusesDescriptionsWithTheirMessagesInCheckOrder) {
  // Several rows break two rules at once to pin which is reported. A repeated id wins over the
  // unsupported type "shell" on the same step, and an unsupported type wins over the missing input
  // and output. The explicit "step_0" collides with the id generated for the first unnamed step,
  // so defaults are filled in before ids are compared. A list holding no objects counts as empty.
  struct Case {
    const char* text;
    QString message;
  } const cases[] = {
      {R"({})", "steps 不能为空"},
      {R"({"steps":[1,"a",null]})", "steps 不能为空"},
      {R"({"steps":[{"type":"input"},{"type":"output"},{"id":"step_0","type":"output"}]})", "存在重复步骤 id: step_0"},
      {R"({"steps":[{"id":"a","type":"input"},{"id":"a","type":"shell"}]})", "存在重复步骤 id: a"},
      {R"({"steps":[{"type":" Shell "}]})", "不支持的节点类型: shell，仅支持 input/code/llm/output"},
      {R"({"steps":[{"id":"x"}]})", "不支持的节点类型: ，仅支持 input/code/llm/output"},
      {R"({"steps":[{"type":"input"}]})", "流程必须至少包含一个 input 节点和一个 output 节点"},
      {R"({"steps":[{"type":"output"},{"type":"llm"}]})", "流程必须至少包含一个 input 节点和一个 output 节点"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatErrorOf(QString::fromUtf8(c.text)), c.message) << c.text;
}

TEST(WorkflowBlueprintLoaderTest, WrongKindsAreTypeErrorsAndBrokenJsonAFormatError) {
  // The last text has valid steps, so that the wrong kind of "links" is the one thing left to
  // refuse.
  for (const char* text : {R"([])", R"({"steps":{}})", R"({"steps":[{"type":"input"},{"type":"output"}],"links":{}})"}) {
    EXPECT_THROW(load(QString::fromUtf8(text)), JsonTypeError) << text;
  }
  EXPECT_THROW(load("{\"steps\":["), FormatError);
}

}  // namespace workflow_blueprint_loader_test
}  // namespace dorvane
