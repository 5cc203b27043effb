// The graph file: what is written (key order, compact, non-ASCII as itself), what reads back, the lenient texts
// and the wrong kinds that refuse the whole file.
#include "automation/workflow/workflow_graph_json.h"

#include <gtest/gtest.h>

#include "backend/format_error.h"
#include "testing/qt_printers.h"

namespace dorvane {
namespace workflow_graph_json_test {

// Has a non-zero microsecond part and differs from the times written in the sample graphs, so a
// stamp that came from the fallback can be told apart.
const WorkflowTime kNow = WorkflowTime::fromMicros(1'767'600'000'123'456);

WorkflowGraph read(const char* text) { return workflowGraphFromJsonText(QByteArray(text), kNow); }

WorkflowParams params(const char* json) { return workflowParamsFromJson(Json::parse(json)); }

// Mixes filled and empty values: node "b" has no title, inputs or parameters, and the second edge
// consists of empty texts. Comparing after a round trip thus also shows that empties are kept and
// that such an edge is not dropped.
WorkflowGraph sampleGraph() {
  const QList<WorkflowPort> in{WorkflowPort{.id = "in", .label = "输入"}};
  const QList<WorkflowPort> out{WorkflowPort{.id = "out", .label = "输出", .dataType = "text", .multiple = true}};
  return WorkflowGraph(3, "wf-1", "合同审查", 
                       {WorkflowNode("a", "input", "起点", QPointF(60, 180.5),
                                     params(R"({"value":"甲方","nested":{"z":1,"a":[true,null]},"n":2.5})"), in, out),
                        WorkflowNode("b", "llm", "", QPointF(-340, 0), WorkflowParams(), {}, out)},
                       {WorkflowEdge{"e1", "a", "out", "b", "in"}, WorkflowEdge{"", "", "", "", ""}},
                       WorkflowViewport{.scale = 0.75, .offsetX = -12.5, .offsetY = 40}, 
                       WorkflowTime::fromMicros(1'740'817'800'123'456));
}

TEST(WorkflowGraphJsonTest, AGraphReadsBackEqualToTheMicrosecond) {
  const WorkflowGraph graph = sampleGraph();
  // The fallback time is not the sample's own, so losing "updatedAt" on the way would break the
  // equality.
  const WorkflowGraph back = workflowGraphFromJsonText(workflowGraphToJsonText(graph), kNow);
  EXPECT_EQ(back, graph);
  EXPECT_EQ(back.updatedAt().micros(), 1'740'817'800'123'456);
  EXPECT_EQ(back.nodes()[0].params().keys(), (QStringList{"value", "nested", "n"})) << "params keep their order";
}

TEST(WorkflowGraphJsonTest, WritesCompactTextWithKeysInOrderAndCharactersAsThemselves) {
  const QList<WorkflowPort> in{WorkflowPort{.id = "in", .label = "输入"}};
  // "z" is put before "a" in the parameters because a sorting JSON object would swap them.
  const WorkflowGraph graph(1, "g", "流程", {WorkflowNode("n", "llm", "标题", QPointF(1, 2), params(R"({"z":"é","a":1})"), in, {})},
                            {WorkflowEdge{"e", "n", "out", "m", "in"}}, WorkflowViewport{},
                            WorkflowTime::fromDateTime(QDateTime(QDate(2025, 3, 1), QTime(9, 30), Qt::LocalTime)));
  // The expected time carries no zone. The graph's time is made from 09:30 local time, so the text
  // does not depend on the zone of the machine. Whole doubles are written with a fraction, as in
  // 1.0.
  EXPECT_EQ(QString::fromUtf8(workflowGraphToJsonText(graph)),
            QStringLiteral(R"({"schemaVersion":1,"id":"g","name":"流程","nodes":[{"id":"n","type":"llm","title":"标题",)"
                           R"("position":{"x":1.0,"y":2.0},"params":{"z":"é","a":1},"inputs":[{"id":"in","label":"输入",)"
                           R"("dataType":"dynamic","multiple":false}],"outputs":[]}],"edges":[{"id":"e","fromNodeId":"n",)"
                           R"("fromPortId":"out","toNodeId":"m","toPortId":"in"}],"viewport":{"scale":1.0,"offsetX":0.0,)"
                           R"("offsetY":0.0},"updatedAt":"2025-03-01T09:30:00.000"})"));
}

TEST(WorkflowGraphJsonTest, AnEmptyObjectReadsAsTheEmptyDefaultGraphStampedNow) {
  EXPECT_EQ(read("{}"), WorkflowGraph::empty(kNow));
  // "name" and "updatedAt" are left out while the other keys are null, so both forms of absence
  // meet in one graph.
  EXPECT_EQ(read(R"({"nodes":null,"edges":null,"viewport":null,"schemaVersion":null,"id":null})"),
            WorkflowGraph::empty(kNow))
      << "null counts as absent";
}

TEST(WorkflowGraphJsonTest, ReadsTextsLenientlyAndSkipsElementsThatAreNotObjects) {
  // Of the three node elements only {"id":7} is an object, and of the two edge elements only the
  // second, so one of each remains.
  const WorkflowGraph graph = read(R"({"schemaVersion":2.7,"id":5,"name":false,"nodes":[3,"x",{"id":7}],)"
                                   R"("edges":[null,{"toNodeId":1.5}],"viewport":{"scale":2},"updatedAt":"yesterday"})");
  EXPECT_EQ(graph.schemaVersion(), 2);
  EXPECT_EQ(graph.id(), "5");
  EXPECT_EQ(graph.name(), "false");
  ASSERT_EQ(graph.nodes().size(), 1);
  const WorkflowNode& node = graph.nodes()[0];
  EXPECT_EQ(node.id(), "7");
  EXPECT_EQ(node.type(), "");
  EXPECT_EQ(node.title(), "");
  EXPECT_EQ(node.position(), QPointF(0, 0));
  EXPECT_TRUE(node.params().isEmpty());
  EXPECT_TRUE(node.inputs().isEmpty() && node.outputs().isEmpty());
  ASSERT_EQ(graph.edges().size(), 1);
  // The number 1.5 turns into its text form, and the four missing members become empty texts.
  EXPECT_EQ(graph.edges()[0], (WorkflowEdge{"", "", "", "1.5", ""}));
  EXPECT_EQ(graph.viewport(), (WorkflowViewport{2.0, 0.0, 0.0}));
  EXPECT_EQ(graph.updatedAt(), kNow) << "an unreadable time is now, without a failure";
}

// A number beyond int's range has no int value to cut to (the conversion would be undefined): it is held there.
TEST(WorkflowGraphJsonTest, ASchemaVersionIsCutTowardsZeroWithinTheRangeOfInt) {
  // 2147483648 is the first whole number above int's range and is held at 2147483647. The last
  // case is a whole number too large even for a signed 64-bit integer. The lowest int is spelled
  // as a subtraction because 2147483648 alone does not fit in an int.
  const std::pair<const char*, int> cases[] = {
      {"2.7", 2},
      {"-3.9", -3},
      {"2147483647", 2147483647},
      {"2147483648", 2147483647},
      {"1e300", 2147483647},
      {"-1e300", -2147483647 - 1},
      {"18446744073709551615", 2147483647},
  };
  for (const auto& [number, version] : cases) {
    // The number is inserted without quotes; as a quoted text it would be refused as the wrong
    // kind.
    const std::string text = std::string(R"({"schemaVersion":)") + number + "}";
    EXPECT_EQ(read(text.c_str()).schemaVersion(), version) << number;
  }
}

TEST(WorkflowGraphJsonTest, APortWithoutTypeAndMultipleIsWrittenBackWithTheDefaults) {
  // The 4 among the inputs is skipped, and the port has only an id, so the label, type and flag
  // written back are all defaults.
  const WorkflowGraph graph = read(R"({"nodes":[{"id":"n","inputs":[{"id":"in"},4]}]})");
  const Json written = toJson(graph);
  EXPECT_EQ(written["nodes"][0]["inputs"].dump(), R"([{"id":"in","label":"","dataType":"dynamic","multiple":false}])");
}

TEST(WorkflowGraphJsonTest, AKeyOfTheWrongKindRefusesTheWholeFile) {
  // Each text has one wrong kind, at depths from the top level down to a port's flag, since a
  // single bad member deep inside must refuse everything. The empty array for "viewport" is an
  // error too: only null or a missing key counts as absent.
  const char* const cases[] = {
      R"({"nodes":{}})",
      R"({"edges":"e"})",
      R"({"viewport":[]})",
      R"({"schemaVersion":"1"})",
      R"({"viewport":{"scale":"1"}})",
      R"({"viewport":{"offsetX":true}})",
      R"({"viewport":{"offsetY":{}}})",
      R"({"nodes":[{"position":[1,2]}]})",
      R"({"nodes":[{"position":{"x":"1"}}]})",
      R"({"nodes":[{"position":{"y":false}}]})",
      R"({"nodes":[{"params":"p"}]})",
      R"({"nodes":[{"inputs":{}}]})",
      R"({"nodes":[{"outputs":[{"multiple":"yes"}]}]})",
      R"([])",
  };
  for (const char* text : cases) EXPECT_THROW(read(text), JsonTypeError) << text;
}

TEST(WorkflowGraphJsonTest, TextThatIsNotJsonIsAFormatError) {
  // The text breaks off after a key, so parsing fails before there is a value whose kind could be
  // wrong.
  EXPECT_THROW(read("{\"nodes\":"), FormatError);
}

}  // namespace workflow_graph_json_test
}  // namespace dorvane
