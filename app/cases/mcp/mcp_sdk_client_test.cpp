// The official SDK's MCP client (app/cases/testdata/mcp, installed by scripts/setup) against the local MCP server,
// over both of its transports: the event stream with message posts, and plain HTTP posts.
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include "cases/mcp/mcp_service.h"
#include "cases/mcp/node_repl_service.h"
#include "engine_client/listing_records.h"
#include "testing/fake_engine_client.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using Json = nlohmann::ordered_json;

BorvikSessionInfo sdkSessionWithFolder(const QString& id, const QString& folder) {
  BorvikSessionInfo session;
  session.sessionId = id;
  session.workspaceDir = folder;
  return session;
}


// Stands in for a tool whose own tests live elsewhere: answers with its name and records the folder it was given.
class SdkStubTool : public McpTool {
 public:
  SdkStubTool(std::string name, std::vector<std::string> aliases) : name_(std::move(name)), aliases_(aliases) {}
  std::string name() const override { return name_; }
  std::vector<std::string> aliases() const override { return aliases_; }
  Json definition() const override {
    return Json{{"name", name_}, {"title", name_}, {"description", name_}, {"inputSchema", {{"type", "object"}}}};
  }
  // Ignores the arguments and finishes without waiting on anything; the folder is recorded first,
  // so the test can see what the service passed along.
  QCoro::Task<Json> execute(Json, std::optional<QString> workspaceDir) override {
    folders.push_back(workspaceDir);
    co_return Json{{"content", Json::array({Json{{"type", "text"}, {"text", name_}}})}, {"isError", false}};
  }
  // One entry for each call, in call order; an empty optional is stored as it came, so a folder
  // that was not found would show.
  std::vector<std::optional<QString>> folders;

 private:
  std::string name_;
  std::vector<std::string> aliases_;
};

// Starts one service with three stub tools and a real node_repl, then runs the SDK client script
// as a separate node process, once for each transport. Each run prints what it saw as JSON, which
// is compared here; the stub's and the fake engine's records are checked after both runs.
TEST(McpSdkClientTest, TheSdkClientInitialisesListsAndCallsToolsOverBothTransports) {
  const QString node = QStringLiteral(DORVANE_NODE_EXECUTABLE);
  if (!QFileInfo(node).isExecutable()) GTEST_SKIP() << "node was not found when configuring (scripts/setup installs it)";
  const QString client = QStringLiteral(DORVANE_APP_SOURCE_DIR "/cases/testdata/mcp");
  if (!QFileInfo::exists(client + QStringLiteral("/node_modules/@modelcontextprotocol/sdk/package.json"))) {
    GTEST_SKIP() << "the MCP SDK is not installed in " << client.toStdString() << " (scripts/setup installs it)";
  }

  // The engine and the tools are declared before the service that is given them, so they are
  // destroyed after it.
  testing::FakeEngineClient engine;
  SdkStubTool upload{"uploadFile", {"upload_file", "file_upload"}};
  SdkStubTool search{"searchWorkspace", {"search_workspace", "workspace_search", "pellan_search"}};
  SdkStubTool status{"getWorkspaceKnowledgeStatus", {"pellan_status"}};
  NodeReplService repl;
  repl.setNodeExecutable(node);
  McpService service(engine, {&upload, &search, &status, &repl});
  const QString address = service.start();
  QList<BorvikSessionInfo> sessions;
  sessions.push_back(sdkSessionWithFolder(QStringLiteral("s-e2e"), QStringLiteral("/cases/e2e")));
  // Set before a client runs: this list is what ties the session id s-e2e, handed to the script,
  // to the folder expected below.
  engine.respond(QStringLiteral("sessionList"), QVariant::fromValue(sessions));

  for (const char* transport : {"sse", "http"}) {
    SCOPED_TRACE(transport);
    QProcess process;
    process.setWorkingDirectory(client);
    process.start(node, {client + QStringLiteral("/sdk_client.mjs"), QString::fromLatin1(transport), address,
                         service.authToken(), QStringLiteral("s-e2e")});
    // The state is also NotRunning when node could not be started, so the wait ends then as well.
    ASSERT_TRUE(testing::waitUntil([&] { return process.state() == QProcess::NotRunning; }));
    const QByteArray errors = process.readAllStandardError();
    ASSERT_EQ(process.exitCode(), 0) << errors.toStdString();
    const Json seen = Json::parse(process.readAllStandardOutput().toStdString());
    EXPECT_EQ(seen["server"], Json::parse(R"({"name":"vellomir","version":"0.1.0"})"));
    // The names come in the order the tools were given to the service, and aliases such as
    // file_upload are not among them.
    EXPECT_EQ(seen["tools"],
              Json::parse(R"(["uploadFile","searchWorkspace","getWorkspaceKnowledgeStatus","node_repl"])"));
    // The stubs answer with their own names, so this text can only come from the real node_repl.
    EXPECT_EQ(seen["js"]["content"][0]["text"], "=> 4");
    EXPECT_EQ(seen["js"]["isError"], false);
    EXPECT_EQ(seen["search"]["content"][0]["text"], "searchWorkspace");
  }
  // One search call for each transport; an assertion, since the lines below index both entries.
  ASSERT_EQ(search.folders.size(), 2u);
  EXPECT_EQ(search.folders[0], QStringLiteral("/cases/e2e"));
  EXPECT_EQ(search.folders[1], QStringLiteral("/cases/e2e"));
  // Two client runs but a single request to the engine: the second run's folder was found without
  // asking for the sessions again.
  EXPECT_EQ(engine.callsOf(QStringLiteral("sessionList")).size(), 1);
  testing::runTask(service.stop());
}

}  // namespace
}  // namespace dorvane
