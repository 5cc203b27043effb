/*
 * Hands automation jobs straight to Agent::OnAutomationJobDue and checks what a run leaves behind:
 * its start and finish events, the session's status and history, the link to its job, the requests
 * sent and the log. The call returns only when the run is over, so tests queue replies first and
 * assert right after it. Where something must happen in mid-run, it is done from an event
 * callback, a tool or a reply held back by WaitUntil. The last test turns to ordinary sessions and
 * how long their loops live after a delete.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent/agent.h"
#include "agent/agent_test_fixture.h"
#include "model/automation_session_manager.h"
#include "model/database.h"
#include "model/session_manager.h"
#include "providers/provider_registry.h"
#include "testing/fake_chat_server.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "tools/automation_scheduler.h"
#include "tools/tool_registry.h"

namespace borvik {
namespace {

using nlohmann::json;
using testing::ChatChunkJson;
using testing::EventRecorder;
using testing::FakeChatServer;
using testing::FakeReply;
using testing::LogCapture;
using testing::TempDir;
using testing::TextReply;
using ::testing::HasSubstr;

// The engine keeps its own copies of these two names in an unnamed namespace, out of reach from
// here, so a rename has to be made in both places.
constexpr char kRunStarted[] = "automation.run_started";
constexpr char kRunFinished[] = "automation.run_finished";

// The folder name differs from "workspace", the engine's default, so a run in the job's own folder
// can be told from one that fell back to the default.
class AutomationRunTest : public testing::AgentFixture {
 protected:
  AutomationRunTest() : AgentFixture("case-files", "") {}

  // The schedule is never waited for: tests make the due call themselves, and the text only
  // travels into the start event.
  AutomationJob Job(const std::string& id = "automation-1", const std::string& model = "openai/m1") const {
    AutomationJob job;
    job.id = id;
    job.name = "Daily brief";
    job.schedule = "0 9 * * *";
    job.prompt = "Summarise the new filings";
    job.model = model;
    job.workspace_dir = workspace();
    return job;
  }
};

TEST_F(AutomationRunTest, ARunReportsItsStartAndEndAroundTheLoopEvents) {
  server_.Enqueue(TextReply({"Two new filings."}));
  // Seen from inside the run, to check afterwards that the run's loop left the table.
  std::weak_ptr<AgentLoop> run_loop;
  // The callback below captures this variable by reference, so it has to exist before the new
  // Agent does. Once the new Agent is assigned, the test holds no reference to the fixture's own.
  std::shared_ptr<Agent> agent = agent_;
  agent_.reset();
  agent = std::make_shared<Agent>(dir_.path(), database_, providers_, sessions_, tools_,
                                  [&, callback = events_.Callback()](const AgentEvent& event) {
                                    callback(event);
                                    // The start and finish events carry no conversation_id, so the
                                    // lookup waits for an event from the loop itself. This matters
                                    // at the end as well: the loop is dropped before the finish
                                    // event goes out, and a lookup then would create a fresh one.
                                    if (run_loop.expired() && event.payload.contains("conversation_id")) {
                                      run_loop = agent->get_or_create_loop(event.payload["sessionId"]);
                                    }
                                  },
                                  log_.logger());

  agent->OnAutomationJobDue(Job());

  const std::vector<AgentEvent> events = events_.events();
  // Three is the least that leaves one event between start and finish, which the front and back
  // checks on kinds rely on.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().type, kRunStarted);
  EXPECT_EQ(events.back().type, kRunFinished);
  const std::string session_id = events.front().payload.value("sessionId", "");
  // Comparing the whole object also catches a key that is added or missing.
  EXPECT_EQ(events.front().payload, json({{"status", "running"},
                                          {"name", "Daily brief"},
                                          {"schedule", "0 9 * * *"},
                                          {"prompt", "Summarise the new filings"},
                                          {"model", "openai/m1"},
                                          {"sessionId", session_id},
                                          {"workspaceDir", workspace().string()}}));
  EXPECT_EQ(events.back().payload, json({{"status", "completed"},
                                         {"content", "Two new filings."},
                                         {"sessionId", session_id},
                                         {"name", "Daily brief"},
                                         {"workspaceDir", workspace().string()}}));
  std::vector<std::string> kinds;
  // Skips the first and last events: with five events it visits 1, 2 and 3.
  for (size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].type, kStreamEventType);
    EXPECT_EQ(events[i].payload["sessionId"], session_id);
    EXPECT_EQ(events[i].payload["conversation_id"].get<std::string>().size(), 32u);
    kinds.push_back(events[i].payload["type"]);
  }
  EXPECT_EQ(kinds.front(), "message_start");
  EXPECT_EQ(kinds.back(), "message_end");

  const auto session = sessions_->GetSession(session_id);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->status, "completed");
  EXPECT_EQ(session->title, "Daily brief");
  EXPECT_EQ(session->cwd, workspace());
  EXPECT_EQ(session->model, "") << "the job's model is not recorded on the session";
  EXPECT_EQ(agent->automation_session_manager()->GetAutomationId(session_id), "automation-1");
  // The run's session is stored like others but must stay out of the user's list.
  for (const SessionInfo& listed : agent->ListUserSessions()) EXPECT_NE(listed.id, session_id);

  const auto history = sessions_->GetHistory(session_id, -1);
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0]->type, "user");
  // History holds the built prompt, not the job's bare text: a reminder comes first and the prompt
  // stands last inside its own tag.
  EXPECT_THAT(history[0]->text(), HasSubstr("<automation_system_reminder>"));
  EXPECT_THAT(history[0]->text(), ::testing::EndsWith("<user_query>Summarise the new filings</user_query>"));
  EXPECT_EQ(history[1]->text(), "Two new filings.");
  const json request = server_.Requests()[0].JsonBody();
  // The provider part only picks the entry, so "openai/m1" goes out as "m1".
  EXPECT_EQ(request["model"], "m1");

  EXPECT_TRUE(log_.Contains("[info] Automation run completed: job=automation-1, session=" + session_id));
  // A weak pointer expires only when no owner is left, so this also shows that nothing besides the
  // loop table kept the loop.
  EXPECT_TRUE(run_loop.expired()) << "the run's loop is removed when the run ends";
}

// However the turn fails, the failure stays inside RunAutomationJob: one finish event with the
// error text as its content, a failed session, and a normal return to the caller.
TEST_F(AutomationRunTest, RunsThatDoNotCompleteFail) {
  struct Case {
    const char* name;
    std::string model;
    std::vector<FakeReply> replies;
    std::string content;
  };
  std::vector<Case> cases;
  // No reply is queued, because the model name fails to resolve and there is no provider to ask.
  cases.push_back({"unresolvable model", "nowhere/none", {}, "Unable to resolve configured model: nowhere/none"});
  cases.push_back({"provider error",
                   "openai/m1",
                   {FakeReply::Json(400, R"({"error":{"message":"bad request"}})")},
                   "[Error: "});
  // The stream ends properly with "stop" but brings no text, which counts as a failure and not as
  // an empty answer.
  cases.push_back({"empty reply",
                   "openai/m1",
                   {FakeReply::Stream().Event(ChatChunkJson::Finish("stop")).Done()},
                   "[Error: Empty model response.]"});
  for (Case& c : cases) {
    for (FakeReply& reply : c.replies) server_.Enqueue(std::move(reply));
    // A recorder and an Agent for each case keep the event counts at one, while the sessions,
    // server and log are shared by all cases.
    EventRecorder events;
    auto agent = std::make_shared<Agent>(dir_.path(), database_, providers_, sessions_, tools_, events.Callback(),
                                         log_.logger());
    agent->OnAutomationJobDue(Job("automation-2", c.model));
    const auto started = events.OfType(kRunStarted);
    const auto finished = events.OfType(kRunFinished);
    ASSERT_EQ(started.size(), 1u) << c.name;
    ASSERT_EQ(finished.size(), 1u) << c.name;
    const std::string session_id = started[0]["sessionId"];
    EXPECT_EQ(finished[0]["status"], "failed") << c.name;
    EXPECT_EQ(finished[0]["sessionId"], session_id) << c.name;
    EXPECT_THAT(finished[0]["content"].get<std::string>(), ::testing::StartsWith(c.content)) << c.name;
    EXPECT_EQ(Status(session_id), "failed") << c.name;
    // This log line says only that RunAutomationJob returned. It handles the errors of a run
    // itself, so failed runs are logged as completed too.
    EXPECT_TRUE(log_.Contains("[info] Automation run completed: job=automation-2, session=" + session_id)) << c.name;
  }
}

// The stop comes from inside the tool call, which places it after the first model reply and before
// any further request without relying on timing.
TEST_F(AutomationRunTest, AStopWhileToolsRunEndsTerminatedWithoutContent) {
  tools_->register_tool("Hold", "Stops its own session's run.", {{"type", "object"}},
                        [this](const ToolRegistry::ToolContext& context, const json&) {
                          agent_->Stop(context.session_id);
                          return ToolRegistry::ToolResult{{TextBlock{"held"}}};
                        });
  // One reply is enough: it ends by asking for a tool, and the stopped run must not go back to the
  // model with the result.
  server_.Enqueue(FakeReply::Stream()
                      .Event(ChatChunkJson::ToolCall(0, "h1", "Hold", "{}"))
                      .Event(ChatChunkJson::Finish("tool_calls"))
                      .Done());
  agent_->OnAutomationJobDue(Job());
  const auto finished = events_.OfType(kRunFinished);
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0]["status"], "terminated");
  // Content is an empty string when the response has no message, so the key is present for a
  // stopped run as well.
  EXPECT_EQ(finished[0]["content"], "");
  EXPECT_EQ(Status(finished[0]["sessionId"]), "terminated") << "the run's end keeps the stop's status";
}

TEST_F(AutomationRunTest, TwoJobsDueTogetherRunAtTheSameTime) {
  // Neither reply starts before both requests have arrived, so the runs overlap.
  for (int i = 0; i < 2; ++i) {
    // If the engine ran jobs one after another, the first reply would wait for a second request
    // that could not arrive.
    server_.Enqueue(FakeReply::Stream()
                        .WaitUntil([this] { return server_.request_count() >= 2; })
                        .Event(ChatChunkJson::Text("done"))
                        .Event(ChatChunkJson::Finish("stop"))
                        .Done());
  }
  std::thread first([&] { agent_->OnAutomationJobDue(Job("automation-a")); });
  std::thread second([&] { agent_->OnAutomationJobDue(Job("automation-b")); });
  first.join();
  second.join();

  const auto started = events_.OfType(kRunStarted);
  const auto finished = events_.OfType(kRunFinished);
  ASSERT_EQ(started.size(), 2u);
  ASSERT_EQ(finished.size(), 2u);
  EXPECT_NE(started[0]["sessionId"], started[1]["sessionId"]);
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // The header sets the two runs apart on the server's side, as the session ids do in the events.
  EXPECT_NE(requests[0].Header("X-SESSION-ID"), requests[1].Header("X-SESSION-ID"));
  for (const json& end : finished) {
    EXPECT_EQ(end["status"], "completed");
    EXPECT_EQ(end["content"], "done");
    EXPECT_EQ(Status(end["sessionId"]), "completed");
  }
  std::vector<std::string> owners{agent_->automation_session_manager()->GetAutomationId(started[0]["sessionId"]),
                                  agent_->automation_session_manager()->GetAutomationId(started[1]["sessionId"])};
  // Either thread may start first, so the owners are compared without regard to order.
  EXPECT_THAT(owners, ::testing::UnorderedElementsAre("automation-a", "automation-b"));
}

// A job id names the job and not the run: each due call creates a new session, and both sessions
// lead back to the same job.
TEST_F(AutomationRunTest, TheSameJobTwiceMakesTwoRuns) {
  server_.Enqueue(TextReply({"one"}));
  server_.Enqueue(TextReply({"two"}));
  agent_->OnAutomationJobDue(Job());
  agent_->OnAutomationJobDue(Job());
  const auto started = events_.OfType(kRunStarted);
  ASSERT_EQ(started.size(), 2u);
  EXPECT_NE(started[0]["sessionId"], started[1]["sessionId"]);
  for (const json& start : started) {
    EXPECT_EQ(agent_->automation_session_manager()->GetAutomationId(start["sessionId"]), "automation-1");
  }
  EXPECT_EQ(events_.OfType(kRunFinished).size(), 2u);
}

TEST_F(AutomationRunTest, AJobWithoutAFolderRunsInTheDefaultWorkspace) {
  struct Case {
    const char* name;
    std::filesystem::path set;
    std::filesystem::path expected;
  };
  // The order matters, as both cases use one Agent and a folder once set stays set. The unset case
  // must therefore run first.
  const Case cases[] = {
      {"engine default", {}, dir_ / "workspace"},
      {"configured default", dir_ / "chosen", dir_ / "chosen"},
  };
  for (const Case& c : cases) {
    if (!c.set.empty()) agent_->SetDefaultWorkspaceDir(c.set);
    server_.Enqueue(TextReply({"ok"}));
    AutomationJob job = Job();
    job.workspace_dir.clear();
    agent_->OnAutomationJobDue(job);
    // Events pile up over the cases, so the latest start and finish are the ones that belong to
    // this case.
    const json started = events_.OfType(kRunStarted).back();
    EXPECT_EQ(started["workspaceDir"], c.expected.string()) << c.name;
    EXPECT_EQ(sessions_->GetSession(started["sessionId"])->cwd, c.expected) << c.name;
    EXPECT_EQ(events_.OfType(kRunFinished).back()["workspaceDir"], c.expected.string()) << c.name;
    EXPECT_THAT(server_.Requests().back().body, HasSubstr(c.expected.string())) << c.name << ": in the prompts";
  }
}

TEST_F(AutomationRunTest, WithoutACallbackTheRunStillHappens) {
  auto agent =
      std::make_shared<Agent>(dir_.path(), database_, providers_, sessions_, tools_, nullptr, log_.logger());
  server_.Enqueue(TextReply({"quiet"}));
  agent->OnAutomationJobDue(Job("automation-q"));
  std::vector<SessionInfo> runs;
  // With no start event to tell the session id, the run is found through its link to the job.
  for (SessionInfo& session : sessions_->ListSessions()) {
    if (agent->automation_session_manager()->GetAutomationId(session.id) == "automation-q") runs.push_back(session);
  }
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].status, "completed");
  EXPECT_EQ(sessions_->GetHistory(runs[0].id, -1).size(), 2u);
  // This recorder belongs to the fixture's own Agent, which took no part in the run.
  EXPECT_TRUE(events_.events().empty());
}

TEST_F(AutomationRunTest, AFailureBeforeTheRunIsReportedWithoutASession) {
  // Without this table the run's session cannot be set up, so OnAutomationJobDue fails before it
  // enters RunAutomationJob and its outer handler does the reporting.
  ASSERT_TRUE(database_->Execute("DROP TABLE automation_runs"));
  agent_->OnAutomationJobDue(Job());
  const std::vector<AgentEvent> events = events_.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, kRunFinished);
  EXPECT_EQ(events[0].payload["status"], "failed");
  // The outer handler puts the text under "error", whereas a run that has begun puts it under
  // "content". A host that shows failures has to read both.
  EXPECT_FALSE(events[0].payload["error"].get<std::string>().empty());
  EXPECT_FALSE(events[0].payload.contains("sessionId"));
  EXPECT_TRUE(log_.Contains("[error] Error processing scheduled automation job 'Daily brief': "));
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(AutomationRunTest, AFailingStartDeliveryIsARunFailure) {
  EventRecorder seen;
  auto agent = std::make_shared<Agent>(dir_.path(), database_, providers_, sessions_, tools_,
                                       [callback = seen.Callback()](const AgentEvent& event) {
                                         // The event is recorded before the throw, and only the
                                         // start event throws, so the finish event can still be
                                         // delivered.
                                         callback(event);
                                         if (event.type == kRunStarted) throw std::runtime_error("host gone");
                                       },
                                       log_.logger());
  agent->OnAutomationJobDue(Job());
  const auto finished = seen.OfType(kRunFinished);
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0]["content"], "host gone");
  EXPECT_EQ(Status(finished[0]["sessionId"]), "failed");
  // The start event goes out before the user message is appended, so a failed delivery leaves the
  // session with no history.
  EXPECT_TRUE(sessions_->GetHistory(finished[0]["sessionId"], -1).empty()) << "nothing stored before the start";
  EXPECT_EQ(server_.request_count(), 0u);
}

// --- loops of ended runs and deleted sessions -------------------------------------------------------------------

TEST_F(AutomationRunTest, TheLoopOfADeletedSessionGoesOnceIdle) {
  const std::string idle = sessions_->CreateSession("idle", workspace()).id;
  // The returned pointer is gone at the end of this statement, which leaves the Agent as the owner
  // whose release the test watches.
  std::weak_ptr<AgentLoop> idle_loop = agent_->get_or_create_loop(idle);
  agent_->DeleteSession(idle);
  EXPECT_TRUE(idle_loop.expired());
  // Asking again must throw, or a deleted session would get a new loop.
  EXPECT_THROW(agent_->get_or_create_loop(idle), std::runtime_error);

  // A session deleted during its turn keeps its loop until the turn ends.
  const std::string busy = sessions_->CreateSession("busy", workspace()).id;
  std::weak_ptr<AgentLoop> busy_loop;
  // Atomic because the test thread sets it while the server's wait condition reads it during the
  // reply.
  std::atomic<bool> deleted_while_running{false};
  server_.Enqueue(FakeReply::Stream()
                      .WaitUntil([&] { return deleted_while_running.load(); })
                      .Event(ChatChunkJson::Text("late"))
                      .Event(ChatChunkJson::Finish("stop"))
                      .Done());
  std::thread turn([&] { EXPECT_NO_THROW(agent_->ProcessSessionMessage(busy, "hello", "openai/m1", "", "")); });
  // Once the request has arrived the turn is waiting for its reply, so the session is certain to
  // be busy when it is deleted.
  ASSERT_TRUE(server_.WaitForRequests(1));
  // Fetched while the session still exists, and held weakly so that the test does not keep the
  // loop alive itself.
  busy_loop = agent_->get_or_create_loop(busy);
  agent_->DeleteSession(busy);
  EXPECT_FALSE(busy_loop.expired()) << "still running";
  // Lets the held reply go. This must come before the join, because the turn cannot finish without
  // it.
  deleted_while_running = true;
  turn.join();
  // The loop is gone by the time ProcessSessionMessage has returned, with no further call needed
  // to clear it.
  EXPECT_TRUE(busy_loop.expired());
}

}  // namespace
}  // namespace borvik
