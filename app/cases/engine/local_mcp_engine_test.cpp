// The local MCP server registered with the real engine: the engine's own MCP client runs the handshake and lists
// the tools through the server's connection gate, with the token the registration hands over.
#include <atomic>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "cases/mcp/mcp_service.h"
#include "cases/mcp/mcp_tool.h"
#include "engine_client/borvik_client.h"
#include "testing/task_runner.h"

namespace dorvane {
namespace {

using Json = nlohmann::ordered_json;

// A tool that counts how often the server listed it.
class ListedTool : public McpTool {
 public:
  std::string name() const override { return "searchWorkspace"; }
  std::vector<std::string> aliases() const override { return {}; }
  Json definition() const override {
    ++listings;
    return Json{{"name", "searchWorkspace"},
                {"title", "search"},
                {"description", "Searches the workspace."},
                {"inputSchema", {{"type", "object"}}}};
  }
  QCoro::Task<Json> execute(Json, std::optional<QString>) override {
    co_return Json{{"content", Json::array()}, {"isError", false}};
  }
  mutable std::atomic<int> listings{0};
};

TEST(LocalMcpEngineTest, TheEnginesClientRegistersTheLocalServerAndListsItsTools) {
  QTemporaryDir dir;
  BorvikClientOptions options;
  options.identifier = QStringLiteral("test-app");
  BorvikClient engine(options);
  const auto started = testing::runTask(
      engine.initialize(dir.filePath(QStringLiteral("base")), dir.filePath(QStringLiteral("base/app.db"))));
  ASSERT_TRUE(started.finished && started.value()) << started.errorText();

  ListedTool tool;
  McpService service(engine, {&tool});
  const auto registered = testing::runTask(service.startAndRegister(engine), std::chrono::seconds(60));
  ASSERT_TRUE(registered.finished);
  EXPECT_TRUE(registered.value()) << registered.errorText();
  EXPECT_GE(tool.listings.load(), 1);

  testing::runTask(service.stop());
  testing::runTask(engine.shutdown());
}

}  // namespace
}  // namespace dorvane
