// The runner on the real engine library through BorvikClient, with a local chat-completions stand-in answering
// the model calls: each llm node's message reaches the model in a session of its own, which is gone afterwards.
#include "automation/workflow/workflow_runner.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include "engine_client/borvik_client.h"
#include "testing/fake_chat_server.h"
#include "testing/qt_printers.h"
#include "testing/real_engine.h"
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
  // Returns the texts in message order; a request without "messages" gives an empty list, and
  // messages of other roles are skipped.
  QStringList texts;
  for (const auto& message : body.value("messages", nlohmann::json::array())) {
    if (message.value("role", "") != "user") continue;
    const auto& content = message["content"];
    // Content can be one plain string or an array of typed parts. Both shapes are read, so the
    // checks don't depend on which one the engine sends.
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

// Every test gets its own folder, chat server, clock and engine. The runner's callbacks write into
// events_, so a test can compare the exact order of starts and finishes.
class WorkflowRunnerRealEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes googletest skip the test body, while TearDown still runs.
    ASSERT_TRUE(engine_.start(QString::fromStdString(server_.BaseUrl())));
  }

  void TearDown() override {
    EXPECT_TRUE(engine_.shutDown());
  }

  QString path(const std::string& rel) const { return QString::fromStdString((dir_ / rel).string()); }
  BorvikClient& client() { return engine_.client(); }

  // Failures end up in the returned outcome instead of being thrown, so a test can look at the
  // error and at events_ afterwards.
  testing::TaskOutcome<WorkflowRunnerResult> run(const WorkflowGraph& graph) {
    return runTask(WorkflowRunnerService::run(
        graph, [this](const QString& id) { events_.append("start " + id); },
        [this](const QString& id, bool ok) { events_.append((ok ? "ok " : "failed ") + id); },
        QStringLiteral("openai-compatible/m1"), client(), clock_));
  }

  // A chain of three: "in" yields its value, "ask" sends its prompt with that value below it, and
  // "out" hands on the reply. Each node's id doubles as its title.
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

  // Declaration order matters: engine_ is built from path("home"), which reads dir_, and from
  // clock_, so both come before it. Destruction runs in reverse, so the engine goes first.
  TempDir dir_;
  FakeChatServer server_;
  testing::VirtualClock clock_;
  testing::RealEngine engine_{path("home"), clock_};
  QStringList events_;
};

TEST_F(WorkflowRunnerRealEngineTest, AnLlmNodeAsksTheModelInItsOwnSessionAndLeavesNone) {
  // The reply is scripted in two pieces; the output expected below is their concatenation, "逾期" +
  // "付款风险".
  server_.Enqueue(TextReply({"逾期", "付款风险"}));
  const auto outcome = run(reviewFlow());
  ASSERT_FALSE(outcome.failed()) << outcome.errorText();
  EXPECT_EQ(outcome.value().outputs.value("ask"), "逾期付款风险");
  EXPECT_EQ(outcome.value().outputs.value("out"), "逾期付款风险");
  EXPECT_EQ(events_, (QStringList{"start in", "ok in", "start ask", "ok ask", "start out", "ok out"}));

  // Of the three nodes only the llm one reaches the model, so exactly one request arrives.
  ASSERT_EQ(server_.request_count(), 1u);
  const QStringList sent = userTexts(server_.Requests()[0].JsonBody());
  ASSERT_FALSE(sent.isEmpty()) << server_.Requests()[0].body;
  // The engine wraps the user's text in its query element.
  EXPECT_TRUE(sent.join("\n").contains(QStringLiteral("<user_query>列出付款风险\n\n输入:\n甲方应于三十日内付款</user_query>")))
      << sent.join(" | ").toStdString();
  EXPECT_TRUE(runTask(client().sessionList()).value().isEmpty()) << "the node's session was removed";
  EXPECT_FALSE(QFileInfo::exists(path("home/Vellomir"))) << "no working folder left in the user's documents";
}

TEST_F(WorkflowRunnerRealEngineTest, AModelErrorFailsTheRunAtItsNode) {
  // The run doesn't see this as an exception from the engine call: the reply comes back with
  // isApiError set, and the runner turns its content into a WorkflowNodeError.
  server_.Enqueue(FakeReply::Json(400, R"({"error":{"message":"model not found","type":"invalid_request_error"}})"));
  const auto outcome = run(reviewFlow());
  ASSERT_TRUE(outcome.failed());
  EXPECT_NE(outcome.errorText().find("model not found"), std::string::npos) << outcome.errorText();
  EXPECT_THROW(std::rethrow_exception(outcome.error), WorkflowNodeError) << "the reply is marked as an API error";
  // "out" never starts, because the exception leaves run() right after the failed callback.
  EXPECT_EQ(events_, (QStringList{"start in", "ok in", "start ask", "failed ask"}));
  EXPECT_TRUE(runTask(client().sessionList()).value().isEmpty()) << "removed after the failure too";
}

}  // namespace workflow_runner_real_engine_test
}  // namespace dorvane
