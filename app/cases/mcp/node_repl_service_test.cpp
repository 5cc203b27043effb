#include "cases/mcp/node_repl_service.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include "testing/task_runner.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace {

using Json = nlohmann::ordered_json;
using testing::RunningTask;
using testing::runTask;

class NodeReplServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    node = QStringLiteral(DORVANE_NODE_EXECUTABLE);
    if (!QFileInfo(node).isExecutable()) GTEST_SKIP() << "node was not found when configuring (scripts/setup installs it)";
    repl.setNodeExecutable(node);
  }

  Json call(Json arguments) {
    auto outcome = runTask(repl.execute(std::move(arguments), std::nullopt));
    return outcome.value();
  }
  static std::string firstText(const Json& result) { return result["content"][0]["text"].get<std::string>(); }
  // The display metadata a text's marker carries ({} without a marker).
  static Json markerMeta(const std::string& text) {
    const std::string prefix = "[[zandrel-ui-meta:";
    if (text.rfind(prefix, 0) != 0) return Json::object();
    const size_t end = text.find("]]\n");
    const QByteArray encoded = QByteArray::fromStdString(text.substr(prefix.size(), end - prefix.size()));
    EXPECT_FALSE(encoded.contains('='));
    return Json::parse(QByteArray::fromBase64(encoded, QByteArray::Base64UrlEncoding).toStdString());
  }

  QString node;
  testing::VirtualClock clock;
  NodeReplService repl{NodeReplOptions{.clock = &clock, .baseDir = QString()}};
};

TEST_F(NodeReplServiceTest, RunsCodeAndReportsOutputCompletionValueAndErrors) {
  struct Case {
    const char* code;
    const char* text;  // the whole text, or its beginning when `prefixOnly`
    bool isError;
    bool prefixOnly = false;
  };
  const std::vector<Case> cases = {
      {"return 1 + 1", "=> 2", false},
      {"let quiet = 1;", "(no output)", false},
      {"console.log('hi', {a: 1}); console.error(2); return 'x'", "hi { a: 1 }\n2\n=> 'x'", false},
      {"nodeRepl.write('w'); return await Promise.resolve([1])", "w\n=> [ 1 ]", false},
      {"return nodeRepl.requestMeta", "=> { toolName: 'node_repl' }", false},
      {"console.log('before'); throw new Error('boom')", "before\nError: boom", true, true},
      {"throw 7", "7", true},
      {"nodeRepl.setResponseMeta([1])", "TypeError: setResponseMeta expects an object.", true, true},
      {"nodeRepl.emitImage('data:;base64,')",
       "TypeError: emitImage expects a data URL, Buffer, or { data, mimeType }.", true, true},
      {"await nodeRepl.createElicitation({})", "Error: nodeRepl.createElicitation is not supported by Zandrel yet.",
       true, true},
      {"return (await import('node:path')).basename('/a/b.txt')", "=> 'b.txt'", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const Json result = call(Json{{"code", c.code}});
    EXPECT_EQ(result["isError"], c.isError);
    const std::string text = firstText(result);
    if (c.prefixOnly) {
      EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
    } else {
      EXPECT_EQ(text, c.text);
    }
  }
}

TEST_F(NodeReplServiceTest, EmptyCodeIsAnArgumentError) {
  for (const Json& arguments : {Json::object(), Json{{"code", "  \n"}}}) {
    auto outcome = runTask(repl.execute(arguments, std::nullopt));
    ASSERT_TRUE(outcome.failed());
    EXPECT_EQ(outcome.errorText(), "code is required");
  }
}

TEST_F(NodeReplServiceTest, GlobalsPersistUntilTheProcessExits) {
  EXPECT_EQ(firstText(call(Json{{"code", "globalThis.kept = 41; const local = 1;"}})), "(no output)");
  EXPECT_EQ(firstText(call(Json{{"code", "return kept + 1"}})), "=> 42");
  EXPECT_EQ(firstText(call(Json{{"code", "return typeof local"}})), "=> 'undefined'");
  const Json exited = call(Json{{"code", "process.exit(3)"}});
  EXPECT_EQ(firstText(exited), "node 进程已退出");
  EXPECT_EQ(exited["isError"], true);
  EXPECT_EQ(firstText(call(Json{{"code", "return typeof kept"}})), "=> 'undefined'");
}

TEST_F(NodeReplServiceTest, DisplayTitleMetadataAndImagesTravelInTheMarker) {
  const Json titled = call(Json{{"code", "return 1"}, {"displayTitle", " 登录并加购商品 "}});
  const std::string text = firstText(titled);
  EXPECT_EQ(markerMeta(text), Json::parse(R"({"title":"登录并加购商品"})"));
  EXPECT_EQ(text.substr(text.find("]]\n") + 3), "=> 1");

  const Json merged = call(Json{
      {"code",
       "globalThis.__zandrelRuntimeDisplayMeta = {surface: 'browser', step: 'old'};"
       "nodeRepl.setResponseMeta({step: 'new'});"
       "nodeRepl.emitImage('data:image/jpeg;base64,QUJD\\nREVG');"
       "nodeRepl.emitImage(Buffer.from('hi'));"
       "nodeRepl.emitImage({data: ' eHl6 ', mimeType: ' '});"},
      {"displayTitle", "截图"}});
  EXPECT_EQ(markerMeta(firstText(merged)),
            Json::parse(R"({"surface":"browser","step":"new","title":"截图","artifact":"image"})"));
  const Json& content = merged["content"];
  ASSERT_EQ(content.size(), 4u);
  EXPECT_EQ(content[1], Json::parse(R"({"type":"image","data":"QUJD\nREVG","mimeType":"image/jpeg"})"));
  EXPECT_EQ(content[2], Json::parse(R"({"type":"image","data":"aGk=","mimeType":"image/png"})"));
  EXPECT_EQ(content[3], Json::parse(R"({"type":"image","data":"eHl6","mimeType":"image/png"})"));

  // The display global of one call does not leak into the next.
  EXPECT_EQ(firstText(call(Json{{"code", "return 2"}})), "=> 2");
  EXPECT_EQ(NodeReplService::_withDisplayMetadata(QStringLiteral("t"), Json::object()), QStringLiteral("t"));
}

TEST_F(NodeReplServiceTest, ACallWithoutReplyTimesOutOnTheClockAndItsLateReplyIsIgnored) {
  RunningTask<Json> slow(repl.execute(Json{{"code", "await new Promise(() => {})"}}, std::nullopt));
  EXPECT_EQ(firstText(call(Json{{"code", "return 'meanwhile'"}})), "=> 'meanwhile'");
  clock.advance(std::chrono::milliseconds(64999));
  testing::processEvents();
  EXPECT_FALSE(slow.finished());
  clock.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(slow.wait().finished);
  EXPECT_EQ(firstText(slow.outcome().value()), "node_repl timeout");
  EXPECT_EQ(slow.outcome().value()["isError"], true);
}

TEST_F(NodeReplServiceTest, UndecodableOutputBytesBecomeReplacementCharactersAndStrayLinesAreIgnored) {
  // The first request has the id 1: the script answers it itself with a broken byte, after a stray line.
  const Json result = call(Json{
      {"code",
       "process.stdout.write('not a reply\\n');"
       "process.stdout.write(Buffer.concat([Buffer.from('{\"id\":1,\"ok\":true,\"text\":\"a'), Buffer.from([0xff]),"
       " Buffer.from('b\"}\\n')]));"
       "return 'late'"}});
  EXPECT_EQ(firstText(result), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(firstText(call(Json{{"code", "return 3"}})), "=> 3");
}

TEST_F(NodeReplServiceTest, StoppingEndsTheChildAndFailsWaitingCalls) {
  RunningTask<Json> waiting(repl.execute(Json{{"code", "await new Promise(() => {})"}}, std::nullopt));
  testing::processEvents();
  repl.stop();
  ASSERT_TRUE(waiting.wait().finished);
  EXPECT_EQ(firstText(waiting.outcome().value()), "node 进程已退出");
  EXPECT_EQ(firstText(call(Json{{"code", "return 'fresh'"}})), "=> 'fresh'");
}

TEST(NodeReplServiceWithoutNode, ReportsTheMissingRuntimeAsAToolError) {
  NodeReplService repl;
  auto outcome = runTask(repl.execute(Json{{"code", "1"}}, std::nullopt));
  EXPECT_EQ(outcome.value()["content"][0]["text"], "node_repl error: Node runtime 未配置");
  EXPECT_EQ(outcome.value()["isError"], true);
  EXPECT_EQ(repl.definition()["name"], "node_repl");
}

TEST_F(NodeReplServiceTest, TheModuleFileIsPrivateAndALinkInItsPlaceIsRefused) {
  call(Json{{"code", "return 1"}});
  const Json where = call(Json{{"code", "return process.argv[1]"}});
  std::string path = firstText(where).substr(4);
  path = path.substr(0, path.size() - 1);  // without the quotes
  const QFileInfo file(QString::fromStdString(path));
  EXPECT_EQ(file.fileName(), QStringLiteral("zandrel_node_repl.mjs"));
  EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);
  EXPECT_EQ(QFileInfo(file.absolutePath()).permissions() & (QFile::ExeGroup | QFile::ExeOther | QFile::ReadOther), 0);

  repl.stop();
  ASSERT_TRUE(QFile::remove(file.absoluteFilePath()));
  ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), file.absoluteFilePath()));
  const Json refused = call(Json{{"code", "return 1"}});
  EXPECT_EQ(refused["isError"], true);
  EXPECT_EQ(firstText(refused).rfind("node_repl error: cannot write the module file", 0), 0u) << firstText(refused);
}

}  // namespace
}  // namespace dorvane
