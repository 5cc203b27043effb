// The runner on the real engine library through BorvikClient, with a local chat-completions stand-in answering
// the model calls: each llm node's message reaches the model in a session of its own, which is gone afterwards.
#include "automation/workflow/workflow_runner.h"

#include <QDir>

#include <gtest/gtest.h>

#include "engine_client/borvik_client.h"
#include "engine_client/engine_worker.h"
#include "testing/fake_chat_server.h"
#include "testing/qt_printers.h"
#include "testing/scripted_replies.h"
#include "testing/task_runner.h"
#include "testing/temp_dir.h"
#include "testing/virtual_clock.h"

namespace dorvane {
namespace workflow_runner_real_engine_test {

using borvik::testing::FakeChatServer;
using borvik::testing::FakeReply;
using borvik::testing::TempDir;
using borvik::testing::TextReply;
using testing::runTask;

// The texts of the user messages of one chat-completions request.
QStringList userTexts(const nlohmann::json& body) {
  QStringList texts;
  for (const auto& message : body.value("messages", nlohmann::json::array())) {
    if (message.value("role", "") != "user") continue;
    const auto& content = message["content"];
    if (content.is_string()) {
      texts.append(QString::fromStdString(content.get<std::string>()));
    } else if (content.is_array()) {
      for (const auto& part : content) {
        if (part.value("type", "") == "text") texts.append(QString::fromStdString(part.value("text", "")));
      }
    }
  }
  return texts;
}

class WorkflowRunnerRealEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousHome_ = qgetenv("HOME");
    qputenv("HOME", QByteArray::fromStdString((dir_ / "home").string()));
    QDir().mkpath(path("home"));
    BorvikClientOptions options;
    options.clock = &clock_;
    options.identifier = QStringLiteral("test-app");
    client_ = std::make_unique<BorvikClient>(options);
    ASSERT_TRUE(runTask(client_->initialize(path("home/.vellomir"), path("home/.vellomir/app.db"))).value());
    BorvikModelProvider provider;
    provider.baseUrl = QString::fromStdString(server_.BaseUrl());
    provider.apiKey = QStringLiteral("k");
    BorvikModelDefinition model;
    model.id = QStringLiteral("m1");
    model.name = QStringLiteral("M1");
    model.input = QStringList{QStringLiteral("text")};
    model.contextWindow = 128000;
    model.maxTokens = 8192;
    provider.models = {model};
    ASSERT_TRUE(runTask(client_->setModelConfig(provider)).value());
  }

  void TearDown() override {
    runTask(client_->shutdown());
    client_.reset();
    EXPECT_TRUE(testing::waitUntil([] { return EngineWorker::liveThreadCount() == 0; }));
    qputenv("HOME", previousHome_);
  }

  QString path(const std::string& rel) const { return QString::fromStdString((dir_ / rel).string()); }

  testing::TaskOutcome<WorkflowRunnerResult> run(const WorkflowGraph& graph) {
    return runTask(WorkflowRunnerService::run(
        graph, [this](const QString& id) { events_.append("start " + id); },
        [this](const QString& id, bool ok) { events_.append((ok ? "ok " : "failed ") + id); },
        QStringLiteral("openai-compatible/m1"), *client_, clock_));
  }

  static WorkflowGraph reviewFlow() {
    const auto node = [](const char* id, const char* type, WorkflowParams params) {
      return WorkflowNode(id, type, id, QPointF(), std::move(params));
    };
    const auto edge = [](const char* from, const char* to) { return WorkflowEdge{QString(from) + to, from, "out", to, "in"}; };
    return WorkflowGraph(1, "wf", "合同审查流程",
                         {node("in", "input", WorkflowParams().withText("value", "甲方应于三十日内付款")),
                          node("ask", "llm", WorkflowParams().withText("prompt", "列出付款风险")),
                          node("out", "output", {})},
                         {edge("in", "ask"), edge("ask", "out")}, {}, WorkflowTime());
  }

  TempDir dir_;
  QByteArray previousHome_;
  FakeChatServer server_;
  testing::VirtualClock clock_;
  std::unique_ptr<BorvikClient> client_;
  QStringList events_;
};

TEST_F(WorkflowRunnerRealEngineTest, AnLlmNodeAsksTheModelInItsOwnSessionAndLeavesNone) {
  server_.Enqueue(TextReply({"逾期", "付款风险"}));
  const auto outcome = run(reviewFlow());
  ASSERT_FALSE(outcome.failed()) << outcome.errorText();
  EXPECT_EQ(outcome.value().outputs.value("ask"), "逾期付款风险");
  EXPECT_EQ(outcome.value().outputs.value("out"), "逾期付款风险");
  EXPECT_EQ(events_, (QStringList{"start in", "ok in", "start ask", "ok ask", "start out", "ok out"}));

  ASSERT_EQ(server_.request_count(), 1u);
  const QStringList sent = userTexts(server_.Requests()[0].JsonBody());
  ASSERT_FALSE(sent.isEmpty()) << server_.Requests()[0].body;
  // The engine wraps the user's text in its query element.
  EXPECT_TRUE(sent.join("\n").contains(QStringLiteral("<user_query>列出付款风险\n\n输入:\n甲方应于三十日内付款</user_query>")))
      << sent.join(" | ").toStdString();
  EXPECT_TRUE(runTask(client_->sessionList()).value().isEmpty()) << "the node's session was removed";
}

TEST_F(WorkflowRunnerRealEngineTest, AModelErrorFailsTheRunAtItsNode) {
  server_.Enqueue(FakeReply::Json(400, R"({"error":{"message":"model not found","type":"invalid_request_error"}})"));
  const auto outcome = run(reviewFlow());
  ASSERT_TRUE(outcome.failed());
  EXPECT_NE(outcome.errorText().find("model not found"), std::string::npos) << outcome.errorText();
  EXPECT_THROW(std::rethrow_exception(outcome.error), WorkflowNodeError) << "the reply is marked as an API error";
  EXPECT_EQ(events_, (QStringList{"start in", "ok in", "start ask", "failed ask"}));
  EXPECT_TRUE(runTask(client_->sessionList()).value().isEmpty()) << "removed after the failure too";
}

}  // namespace workflow_runner_real_engine_test
}  // namespace dorvane
