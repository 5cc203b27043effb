/*
 * Runs sub-agents against a scripted chat server and checks what they leave in sessions,
 * transcripts, events and logs. Replies are queued in the order the loops will ask for them: the
 * parent's Agent call, the child's turns, then the parent's closing turn. Some tests go through a
 * parent loop, while others call RunSubagent directly to set limits or break the context in ways a
 * tool call can't. The last one runs a whole turn on a second thread and answers the waiting child
 * from the test thread.
 */
#include "delegation/subagent_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "agent/agent.h"
#include "agent/loop_test_fixture.h"
#include "delegation/agent_tool.h"
#include "tools/builtin_tools.h"

namespace borvik {
namespace {

using nlohmann::json;
using testing::AgentLoopFixture;
using testing::ChatChunkJson;
using testing::EventRecorder;
using testing::FakeReply;
using testing::TempDir;
using testing::TextReply;
using testing::ToolCallReply;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Keeps the order of the request, so comparing two results compares the order of the tools as
// well. A request without "tools" gives an empty list.
std::vector<std::string> ToolNames(const json& body) {
  std::vector<std::string> names;
  for (const json& tool : body.value("tools", json::array())) names.push_back(tool["function"]["name"]);
  return names;
}

// The request's system text and the text of the user message that carries the delegated task.
struct ChildRequest {
  std::string system;
  std::string task;
};

// The task message is recognised by its <user_query> mark, so other user messages are passed over.
// If several messages match, the last one wins.
ChildRequest ReadChildRequest(const testing::RecordedRequest& request) {
  ChildRequest out;
  const json body = request.JsonBody();
  for (const json& message : body["messages"]) {
    if (message["role"] == "system") out.system = message["content"];
    if (message["role"] == "user" && message.dump().find("<user_query>") != std::string::npos) {
      // Content made of blocks is returned as JSON text, with quotes and line breaks escaped.
      // Callers should therefore look for a part of the task rather than compare the whole.
      out.task = message["content"].is_string() ? message["content"].get<std::string>() : message["content"].dump();
    }
  }
  return out;
}

// Takes the time out of the prompt that was really sent, so a test can rebuild that prompt with
// the same clock reading and compare it exactly. Without such a line the result is empty.
std::string CurrentTimeLine(const std::string& system) {
  std::smatch match;
  std::regex_search(system, match, std::regex("Current Time: ([^\n]*)\n"));
  return match.size() > 1 ? match[1].str() : std::string();
}

// Adds the Agent tool to the fixture's registry for every test; tests that need Write or special
// tools register them themselves.
class SubagentRunnerTest : public AgentLoopFixture {
 protected:
  SubagentRunnerTest() { RegisterAgentTool(*tools_); }

  std::filesystem::path Work() const { return dir_ / "work"; }

  // The ids of the sub-agents whose transcripts exist.
  std::vector<std::string> SubagentIds() const {
    std::vector<std::string> ids;
    // The folder appears only with the first transcript, and directory_iterator would throw on a
    // missing one.
    if (!std::filesystem::exists(SubagentsDir())) return ids;
    for (const auto& entry : std::filesystem::directory_iterator(SubagentsDir())) {
      // The file name without its extension is the session id: "agent-0a1b2c3d.jsonl" gives
      // "agent-0a1b2c3d". The directory order is unspecified, so callers first make sure there is
      // exactly one id.
      if (entry.path().extension() == ".jsonl") ids.push_back(entry.path().stem().string());
    }
    return ids;
  }

  // Arguments for calling RunSubagent directly. The name repeats the description, which is what a
  // call without a name of its own ends up with.
  SubagentSpawnedParams Params(const std::string& prompt, const std::string& model = "fake/m1") const {
    SubagentSpawnedParams params;
    params.description = "Check notes";
    params.prompt = prompt;
    params.requested_type = "general-purpose";
    params.name = "Check notes";
    params.model = model;
    params.working_dir = Work().string();
    return params;
  }
};

TEST_F(SubagentRunnerTest, GeneralPurposeRunsInItsOwnSessionAndReportsThroughTheParent) {
  // A tool of the child that reports a plain-text event of its own.
  tools_->register_tool("Emit", "Emits.", json{{"type", "object"}},
                        [](const ToolRegistry::ToolContext& context, const json&) {
                          context.emit_event(AgentEvent{"custom.note", "plain"});
                          return ToolRegistry::ToolResult{{TextBlock{"emitted"}}};
                        });
  // Consumed in this order: the parent calls Agent, the child calls Emit, the child answers, the
  // parent answers. So requests 0 and 3 belong to the parent and 1 and 2 to the child, which the
  // checks on the requests rely on.
  server_.Enqueue(ToolCallReply("call_a", "Agent", {{"description", "Check notes"}, {"prompt", "List the notes"}}));
  server_.Enqueue(ToolCallReply("call_e", "Emit", json::object()));
  server_.Enqueue(TextReply({"found ", "3 notes"}));
  server_.Enqueue(TextReply({"done"}));
  auto parent = MakeLoop();
  EventRecorder events;

  AgentResponse response = Run(*parent, "summarise", events);

  ASSERT_EQ(response.outcome, "completed");
  EXPECT_EQ(response.message->text(), "done");

  // The sub-agent session: in memory, named after the description, completed, and never listed.
  const std::vector<std::string> ids = SubagentIds();
  ASSERT_EQ(ids.size(), 1u);
  const std::string child_id = ids[0];
  // regex_match has to cover the whole id: the prefix and exactly eight lower-case hex digits.
  EXPECT_TRUE(std::regex_match(child_id, std::regex("agent-[0-9a-f]{8}")));
  const auto session = sessions_->GetSession(child_id);
  ASSERT_TRUE(session.has_value());
  EXPECT_EQ(session->title, "Check notes");
  EXPECT_EQ(session->status, "completed");
  EXPECT_EQ(session->cwd, Work());
  for (const SessionInfo& listed : sessions_->ListSessions()) EXPECT_NE(listed.id, child_id);

  // Its transcript: the task once, then what the child produced.
  const auto history = sessions_->GetHistory(child_id, -1);
  // The task, the Emit call, its result and the answer make four, which puts the answer at index
  // 3. A task stored twice would make it five.
  ASSERT_EQ(history.size(), 4u);
  EXPECT_EQ(history[0]->text(), "<user_query>List the notes</user_query>");
  EXPECT_EQ(history[3]->text(), "found 3 notes");

  // The parent's model gets exactly the child's final text.
  const auto results = events.OfKind("tool_result");
  json agent_result;
  for (const json& result : results) {
    // The stream also carries the child's own result for call_e, so the parent's result is picked
    // by its call id.
    if (result["call_id"] == "call_a") agent_result = result;
  }
  EXPECT_EQ(agent_result["content"], (json::array({{{"type", "text"}, {"text", "found 3 notes"}}})));
  EXPECT_EQ(agent_result["is_error"], false);

  // The child's request: its own session header, its own prompt, its task, and a pool without Agent.
  ASSERT_EQ(server_.request_count(), 4u);
  const auto requests = server_.Requests();
  EXPECT_EQ(requests[1].Header("X-SESSION-ID"), child_id);
  const ChildRequest child = ReadChildRequest(requests[1]);
  // With the time taken from the request itself, the rest of the prompt has to match character for
  // character.
  EXPECT_EQ(child.system, BuildSubagentSystemPrompt(MakeGeneralPurposeAgentDefinition(), dir_ / "base",
                                                    Work().string(), CurrentTimeLine(child.system)));
  EXPECT_THAT(child.task, HasSubstr("<user_query>List the notes</user_query>"));
  const auto parent_tools = ToolNames(requests[0].JsonBody());
  auto child_tools = ToolNames(requests[1].JsonBody());
  EXPECT_EQ(std::count(parent_tools.begin(), parent_tools.end(), "Agent"), 1);
  // Derived from the parent's list instead of written out: the child must see the same tools in
  // the same order, less Agent.
  std::vector<std::string> expected = parent_tools;
  expected.erase(std::remove(expected.begin(), expected.end(), "Agent"), expected.end());
  EXPECT_EQ(child_tools, expected);

  // Every child event reached the parent's stream under the sub-agent's id and the parent's conversation id.
  const std::string parent_conversation = events.events().front().payload.at("conversation_id");
  std::vector<std::string> child_trace;
  for (const AgentEvent& event : events.events()) {
    EXPECT_EQ(event.payload.at("conversation_id"), parent_conversation);
    // Events without a "sessionId" read as "" and are skipped along with the parent's, but only
    // after their conversation id has been checked.
    if (event.payload.value("sessionId", "") != child_id) continue;
    child_trace.push_back(event.payload.value("type", ""));
  }
  EXPECT_EQ(child_trace.front(), "message_start");
  EXPECT_EQ(child_trace.back(), "message_end");
  // One start for the whole run, although the child asked the model twice.
  EXPECT_EQ(std::count(child_trace.begin(), child_trace.end(), "message_start"), 1);

  // A plain payload is boxed and gets the sub-agent's id before the parent adds its own keys.
  bool found_plain = false;
  for (const AgentEvent& event : events.events()) {
    if (event.type != "custom.note") continue;
    found_plain = true;
    EXPECT_EQ(event.payload.at("data"), "plain");
    EXPECT_EQ(event.payload.at("sessionId"), child_id);
  }
  // Without this flag the loop would also pass if the event had never arrived.
  EXPECT_TRUE(found_plain);

  EXPECT_TRUE(log_.Contains("[info] Running subagent: type=general-purpose, child_session=" + child_id +
                            ", task='List the notes', depth=1, parent=" + session_id_));
  EXPECT_TRUE(log_.Contains("[info] Subagent " + child_id + " finished with reason=completed"));
}

TEST_F(SubagentRunnerTest, ExploreWrittenInCapitalsGetsTheReadOnlyPoolAndItsPrompt) {
  // Write and AskUserQuestion are registered in order to be left out: if the registry lacked them,
  // their absence from the child's list would prove nothing.
  RegisterWriteTool(*tools_);
  const json any = {{"type", "object"}};
  const ToolHandler noop = [](const ToolRegistry::ToolContext&, const json&) { return ToolRegistry::ToolResult{}; };
  tools_->RegisterExternalTool("mcp__docs__lookup", "Lookup", "Looks up.", any, noop, false, false, 50000);
  tools_->register_tool("AskUserQuestion", "Asks.", any, noop);
  // Registered after the MCP tool, so the child's list has to end with the lookup tool and then
  // Glob; the pool filters the registry's order and does not sort it.
  tools_->register_tool("Glob", "Globs.", any, noop);

  server_.Enqueue(ToolCallReply("call_a", "Agent",
                                {{"description", "Find files"}, {"prompt", "Where is the lease?"},
                                 {"subagent_type", "EXPLORE"}, {"name", ""}}));
  server_.Enqueue(TextReply({"in /work/lease.pdf"}));
  server_.Enqueue(TextReply({"ok"}));
  auto parent = MakeLoop();
  EventRecorder events;
  ASSERT_EQ(Run(*parent, "find the lease", events).outcome, "completed");

  ASSERT_EQ(server_.request_count(), 3u);
  const auto child_request = server_.Requests()[1];
  // Registry order, limited to the explore list (no PowerShell here) plus every MCP tool.
  EXPECT_EQ(ToolNames(child_request.JsonBody()),
            (std::vector<std::string>{"Read", "Bash", "mcp__docs__lookup", "Glob"}));
  const ChildRequest child = ReadChildRequest(child_request);
  EXPECT_EQ(child.system, BuildSubagentSystemPrompt(MakeExploreAgentDefinition(), dir_ / "base", Work().string(),
                                                    CurrentTimeLine(child.system)));

  const std::vector<std::string> ids = SubagentIds();
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(sessions_->GetSession(ids[0])->title, "Find files") << "an empty name falls back to the description";
  // The log keeps the type as the call wrote it, while the prompt checked above came from the
  // definition it matched.
  EXPECT_TRUE(log_.Contains("Running subagent: type=EXPLORE, child_session=" + ids[0]));
}

TEST_F(SubagentRunnerTest, EndsOtherThanCompletionStillAnswerButMarkTheSessionFailed) {
  struct Case {
    const char* name;
    // Unset leaves the run without a limit from the definition.
    std::optional<int32_t> max_turns;
    bool stop;
    std::vector<FakeReply> replies;
    std::string reason;
  };
  std::vector<Case> cases;
  // The single allowed turn is spent on a Read call, so the limit is reached before the child can
  // give a final text.
  cases.push_back({"turn limit", 1, false,
                   {ToolCallReply("call_r", "Read", {{"file_path", (dir_ / "work" / "none.txt").string()}})},
                   "max_turns"});
  // The predicate is true from the start and no reply is queued, so the run has to end without one
  // from the model.
  cases.push_back({"stopped by the parent", std::nullopt, true, {}, "aborted"});

  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (FakeReply& reply : c.replies) server_.Enqueue(std::move(reply));
    // A fresh definition for each case, so the turn limit of the first does not carry over to the
    // second.
    AgentDefinition definition = MakeGeneralPurposeAgentDefinition();
    definition.max_turns = c.max_turns;
    SubagentSpawnedParams params = Params("look around");
    params.should_abort = [stop = c.stop] { return stop; };
    EventRecorder events;

    // Neither ending produces a final text, and neither may throw: the caller sees an empty
    // answer, and the reason shows only in the events and the log.
    EXPECT_EQ(RunSubagent(AgentCallContext(&events), definition, params, 0), "");

    const auto ends = events.OfKind("message_end");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0]["reason"], c.reason);
    // Taken from the event rather than from the transcript folder, which by the second case holds
    // the files of both children.
    const std::string child_id = ends[0]["sessionId"];
    EXPECT_EQ(sessions_->GetSession(child_id)->status, "failed");
    EXPECT_TRUE(log_.Contains("Subagent " + child_id + " finished with reason=" + c.reason));
  }
}

TEST_F(SubagentRunnerTest, WithoutAnEventCallbackTheChildRunsSilently) {
  server_.Enqueue(TextReply({"quiet answer"}));
  // Built so that both cuts fall inside a three-byte character. Bytes 0 to 47 are 'a' and the
  // first character fills 48 to 50, so a name of 50 bytes has to shrink to 48. With 28 'b' the
  // text reaches 79 bytes, so the log's limit of 80 would split the second character and the cut
  // moves back to 79. The total is 79 + 3 + 4 = 86 bytes.
  SubagentSpawnedParams params = Params(std::string(48, 'a') + "\xE4\xB8\xAD" + std::string(28, 'b') +
                                        "\xE6\x96\x87" + "tail");
  // With the name cleared, the session title has to come from the prompt.
  params.name.clear();
  EXPECT_EQ(RunSubagent(AgentCallContext(), MakeGeneralPurposeAgentDefinition(), params, 2), "quiet answer");

  const std::vector<std::string> ids = SubagentIds();
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(sessions_->GetSession(ids[0])->title, std::string(48, 'a'));
  // The call passed depth 2, and the log shows the child one level further down.
  EXPECT_TRUE(log_.Contains("task='" + std::string(48, 'a') + "\xE4\xB8\xAD" + std::string(28, 'b') +
                            "... (86 bytes)', depth=3, parent=" + session_id_));
}

TEST_F(SubagentRunnerTest, RefusalsComeBeforeAnySessionExists) {
  const std::string child_parent = sessions_->CreateSubagentSession(session_id_, "other", Work()).id;
  // Creating that session may have left files, so the folder is cleared; whatever is found at the
  // end must then come from the refused calls.
  std::filesystem::remove_all(SubagentsDir());
  struct Case {
    const char* name;
    std::function<void(ToolRegistry::ToolContext&, AgentDefinition&)> change;
    std::string error;
  };
  // Each case breaks one thing in an otherwise valid call. The first three are caught by
  // RunSubagent's own checks, the last two by the session manager, which returns a session without
  // an id.
  const std::vector<Case> cases = {
      {"no session manager", [](auto& c, auto&) { c.session_manager.reset(); },
       "Agent tool: session_manager is not available in tool context"},
      {"no tool registry", [](auto& c, auto&) { c.tool_registry.reset(); },
       "Agent tool: tool_registry is not available in tool context"},
      {"no prompt builder", [](auto&, auto& d) { d.prompt_builder = nullptr; },
       "Agent tool: subagent type is not registered: general-purpose"},
      {"unknown parent", [](auto& c, auto&) { c.session_id = "no-such-session"; },
       "Failed to create subagent session for parent: no-such-session"},
      {"parent is a sub-agent", [&](auto& c, auto&) { c.session_id = child_parent; },
       "Failed to create subagent session for parent: " + child_parent},
  };
  // Context and definition are built anew each time, since a case may reset a service that the
  // next one needs.
  for (const Case& c : cases) {
    ToolRegistry::ToolContext context = AgentCallContext();
    AgentDefinition definition = MakeGeneralPurposeAgentDefinition();
    c.change(context, definition);
    try {
      RunSubagent(context, definition, Params("task"), 0);
      ADD_FAILURE() << c.name << " succeeded";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.error) << c.name;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(SubagentsDir()));
  // The sub-agent that was offered as a parent must not have been given a folder of its own
  // either.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "base" / "projects" / "work" / child_parent));
  // To the session manager a sub-agent does not count as a parent at all, so the log says "not
  // found" although the session exists. This keeps sub-agents one level deep.
  EXPECT_TRUE(log_.Contains("[error] Cannot create subagent session: parent session '" + child_parent + "' not found"));
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(SubagentRunnerTest, AFailingRunMarksTheSessionFailedAndPassesTheErrorOn) {
  EventRecorder events;
  try {
    // The model name is resolved only once the run has begun. Unlike the refusals, this error
    // therefore arrives when the session already exists, and it goes through the catch block that
    // marks it as failed.
    RunSubagent(AgentCallContext(&events), MakeGeneralPurposeAgentDefinition(), Params("task", "nowhere/none"), 0);
    ADD_FAILURE() << "an unknown model ran";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Unable to resolve configured model: nowhere/none");
  }
  const std::vector<std::string> ids = SubagentIds();
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(sessions_->GetSession(ids[0])->status, "failed");
  EXPECT_TRUE(log_.Contains("[error] Subagent " + ids[0] + " failed"));
  EXPECT_EQ(sessions_->GetHistory(ids[0], -1).size(), 1u) << "the task was stored before the run";
}

// --- answering a sub-agent's waits from outside, through the Agent ----------------------------------------------

TEST_F(SubagentRunnerTest, ApprovalsAndAnswersInsideASubagentAreTakenUnderTheParentSession) {
  RegisterWriteTool(*tools_);
  tools_->register_tool(
      "Ask", "Asks the user.", json{{"type", "object"}},
      [](const ToolRegistry::ToolContext&, const json&) { return ToolRegistry::ToolResult{}; },
      /*user_response=*/true);
  TempDir elsewhere;  // outside the engine's folder and the workspace, so writing there needs approval
  const std::filesystem::path outside = elsewhere / "memo.txt";

  struct Case {
    const char* name;
    FakeReply child_call;
    json wait;  // the event that shows the child waiting
    // Gets the parent's session id. The child's own id is not needed to answer it, because the
    // running child is found through its parent.
    std::function<bool(Agent&, const std::string& session, const std::string& call)> answer;
    std::string expected_in_result;
  };
  // One child waits for permission to write, the other for the user's words. They announce
  // themselves by different events and are answered through different Agent methods, but the steps
  // around them are the same.
  std::vector<Case> cases;
  cases.push_back({"approval", ToolCallReply("call_w", "Write", {{"file_path", outside.string()}, {"content", "x"}}),
                   {{"type", "approval"}, {"call_id", "call_w"}},
                   [](Agent& agent, const std::string& session, const std::string& call) {
                     return agent.SetApprovalResponse(session, call, ApprovalDecision::Approved);
                   },
                   "Successfully wrote to file"});
  cases.push_back({"answer", ToolCallReply("call_q", "Ask", json::object()),
                   {{"type", "tool_call"}, {"call_id", "call_q"}, {"wait_reason", "user_input"}},
                   [](Agent& agent, const std::string& session, const std::string& call) {
                     return agent.SetToolUserInputResponse(session, call, "blue");
                   },
                   "blue"});

  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the agent, whose callback refers to it, so that it is destroyed after this
    // scope's hold on the agent is released.
    EventRecorder engine;  // the engine-level event stream, waitable from the test thread
    auto agent = std::make_shared<Agent>(dir_ / "base", database_, providers_, sessions_, tools_,
                                         [&engine](const AgentEvent& event) { engine.Add(event); }, log_.logger());
    // A new parent session for each case keeps the second turn free of the first one's history.
    const std::string parent = sessions_->CreateSession("case", Work()).id;
    const std::string call = c.wait["call_id"];
    // Again in the order of use: the parent's Agent call, the child's waiting call, the child's
    // answer, the parent's answer.
    server_.Enqueue(ToolCallReply("call_a", "Agent", {{"description", "Draft memo"}, {"prompt", "Write it"}}));
    server_.Enqueue(std::move(c.child_call));
    server_.Enqueue(TextReply({"child done"}));
    server_.Enqueue(TextReply({"parent done"}));

    // The turn blocks while the child waits, so it runs on its own thread and leaves the test
    // thread free to answer.
    auto turn = std::async(std::launch::async,
                           [&] { return agent->ProcessSessionMessage(parent, "go", "fake/m1", "", ""); });
    const json waiting = engine.WaitFor(c.wait);
    ASSERT_FALSE(waiting.is_null());
    // The application sees the child's wait in the parent's stream.
    EXPECT_EQ(waiting.at("sessionId"), parent);

    // An answer for a call that nobody waits on is refused and must not disturb the real wait, as
    // the next line shows by succeeding.
    EXPECT_FALSE(c.answer(*agent, parent, "call_other"));
    const bool taken = c.answer(*agent, parent, call);
    EXPECT_TRUE(taken);
    if (!taken) agent->Stop(parent);  // an unanswered question would wait for ever
    // get() waits for the whole turn and rethrows what it threw. It has to come before the next
    // check, which relies on the child having ended.
    EXPECT_EQ(turn.get().outcome, "completed");
    EXPECT_FALSE(c.answer(*agent, parent, call)) << "the child has ended";

    // The turn is over by now, so this and the next lookup find events that were already recorded.
    const json result = engine.WaitFor({{"type", "tool_result"}, {"call_id", call}});
    EXPECT_THAT(result.dump(), HasSubstr(c.expected_in_result));
    EXPECT_EQ(result.at("is_error"), false);
    const json agent_result = engine.WaitFor({{"type", "tool_result"}, {"call_id", "call_a"}});
    EXPECT_THAT(agent_result.dump(), HasSubstr("child done"));
  }
  // Only the approval case writes this file, so its content shows that the approved call really
  // ran.
  EXPECT_EQ(TempDir::ReadFile(outside), "x");
}

}  // namespace
}  // namespace borvik
