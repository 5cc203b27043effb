/*
 * Exercises the Agent end to end against a local chat server, a SQLite database and session
 * transcripts in a temporary folder. A test queues replies on server_, drives the agent mostly
 * through ProcessSessionMessage, then compares the returned response with the recorded events, the
 * request bodies, the log and the stored session. The fixture's members are fresh for each test,
 * so state carries over only between the cases looped over inside one test. Where a turn has to be
 * disturbed midway, it runs on a second thread, and the test first waits for an event or a
 * received byte that proves the turn has got that far.
 */
#include "agent/agent.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "agent/agent_test_fixture.h"
#include "model/automation_session_manager.h"
#include "model/database.h"
#include "model/session_manager.h"
#include "providers/provider_registry.h"
#include "testing/deep_json.h"
#include "testing/dripping_page.h"
#include "testing/fake_chat_server.h"
#include "testing/log_capture.h"
#include "testing/process_probe.h"
#include "testing/temp_dir.h"
#include "tools/automation_scheduler.h"
#include "tools/builtin_tools.h"
#include "tools/tool_registry.h"
#include "tools/web_fetch_tool.h"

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
using testing::ToolCallReply;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A reference that resolves, so turns given it reach server_; tests that want the opposite pass
// "nowhere/none".
constexpr char kModel[] = "openai/m1";

class AgentTest : public testing::AgentFixture {
 protected:
  AgentTest() : AgentFixture("ws", "Model One") {}

  // The default name may repeat within one test; the returned id is what tells the sessions apart.
  std::string NewSession(const std::string& name = "case") { return sessions_->CreateSession(name, workspace()).id; }

  // Runs a message whose model cannot be resolved: the user message is stored, then the loop refuses.
  void RunUnresolved(const std::string& id, const std::string& message) {
    // Needs no queued chat reply, because resolution fails before a request goes out. The session
    // ends "failed" with its user message stored, which lets tests inspect how a message was read
    // without running a model turn.
    EXPECT_THROW(agent_->ProcessSessionMessage(id, message, "nowhere/none", "", ""), std::runtime_error);
  }

  // Searches from the newest entry backwards, because other kinds of message may follow the
  // user's. Returns null when the history holds no user message, so callers assert on the result
  // before using it.
  std::shared_ptr<UserMessage> LastUserMessage(const std::string& id) const {
    auto history = sessions_->GetHistory(id, -1);
    for (auto it = history.rbegin(); it != history.rend(); ++it) {
      if (auto user = std::dynamic_pointer_cast<UserMessage>(*it)) return user;
    }
    return nullptr;
  }
};

// --- construction and runtimes --------------------------------------------------------------------------------

TEST_F(AgentTest, ConstructionRequiresServicesAndCreatesTheSchedulerTable) {
  // EXPECT_THROW checks only the exception's type. The inner catch checks the text and then
  // rethrows, so that the macro still sees the exception.
  EXPECT_THROW(
      {
        try {
          Agent(dir_.path(), database_, providers_, nullptr, tools_, nullptr, log_.logger());
        } catch (const std::invalid_argument& e) {
          EXPECT_STREQ(e.what(), "Agent requires a shared SessionManager");
          throw;
        }
      },
      std::invalid_argument);
  EXPECT_THROW(
      {
        try {
          Agent(dir_.path(), database_, providers_, sessions_, nullptr, nullptr, log_.logger());
        } catch (const std::invalid_argument& e) {
          EXPECT_STREQ(e.what(), "Agent requires a shared ToolRegistry");
          throw;
        }
      },
      std::invalid_argument);

  // No automation has been added at this point, so the table can only come from constructing the
  // services. The callback runs once per matching row, which makes the count 1 when the table
  // exists and 0 when it does not.
  int tables = 0;
  database_->Query("SELECT name FROM sqlite_master WHERE type='table' AND name='automations'", [&](sqlite3_stmt*) {
    ++tables;
    return true;
  });
  EXPECT_EQ(tables, 1);
  ASSERT_NE(agent_->automation_scheduler(), nullptr);
  EXPECT_EQ(tools_->automation_scheduler(), agent_->automation_scheduler());
}

// The registry's Automation tool outlives the Agent; the scheduler's thread, whose jobs call back into the
// Agent, must not.
TEST_F(AgentTest, DestroyingTheAgentStopsItsScheduler) {
  auto agent = MakeAgent(nullptr);
  // This second owner keeps the scheduler alive past agent.reset(). The last check therefore reads
  // a live object, and a false running() means the agent stopped it, not that it was destroyed.
  std::shared_ptr<AutomationScheduler> scheduler = agent->automation_scheduler();
  scheduler->Start();
  ASSERT_TRUE(scheduler->running());
  agent.reset();
  EXPECT_FALSE(scheduler->running());
}

TEST_F(AgentTest, RuntimePathListFollowsTheManagedRuntimes) {
  struct Registration {
    bool python;
    bool managed;
    std::string path;
    std::string dir;
  };
  struct Case {
    const char* name;
    std::vector<Registration> registrations;
    std::vector<std::string> expected;
  };
  // In the second case the environment folder gives /r/py/envs/default/bin, the interpreter's own
  // folder follows, and Node's comes last. In the fourth, /r/x/../y normalises to /r/y and gives
  // /r/y/bin, the Python binary's folder is the same, and /r//y/./bin/node reduces to it too, so
  // three candidates leave one entry.
  const Case cases[] = {
      {"system runtimes only", {{true, false, "/usr/bin/python3", "/v"}, {false, false, "/usr/bin/node", "/w"}}, {}},
      {"python venv and bin, then node bin",
       {{true, true, "/r/py/3.12/bin/python3", "/r/py/envs/default"}, {false, true, "/r/node/20/bin/node", ""}},
       {"/r/py/envs/default/bin", "/r/py/3.12/bin", "/r/node/20/bin"}},
      {"node workspace first, then its bin",
       {{false, true, "/r/node/20/bin/node", "/r/node/ws"}},
       {"/r/node/ws/node_modules/.bin", "/r/node/20/bin"}},
      {"lexical normalisation and repeats",
       {{true, true, "/r/y/bin/python3", "/r/x/../y"}, {false, true, "/r//y/./bin/node", ""}},
       {"/r/y/bin"}},
      {"a second managed registration replaces the first",
       {{true, true, "/old/bin/python3", ""}, {true, true, "/new/bin/python3", ""}},
       {"/new/bin"}},
  };
  for (const Case& c : cases) {
    // A new agent starts each case without earlier registrations, but tools_ is shared by all of
    // them. The expected lists therefore also show that the registry's list is replaced, not
    // appended to: the Node-only case would otherwise still hold the Python folders of the case
    // before it.
    auto agent = MakeAgent(nullptr);
    for (const Registration& r : c.registrations) {
      if (r.python) {
        agent->SetPythonBinary(r.managed, "v", r.path, r.dir);
      } else {
        agent->SetNodeBinary(r.managed, "v", r.path, r.dir);
      }
    }
    EXPECT_EQ(tools_->GetExtraPathDirs(), c.expected) << c.name;
  }
}

TEST_F(AgentTest, RuntimeRegistrationsKeepOneEntryPerKindInFirstOrder) {
  // Four registrations fill two slots, one managed and one system. 3.12 takes over the place of
  // 3.11, and 3.10 that of 3.9, so the prompt reads "3.12, 3.10" with the managed one first,
  // although a system version was registered last.
  agent_->SetPythonBinary(true, "3.11", "/r/py/3.11/bin/python3", "");
  agent_->SetPythonBinary(false, "3.9", "/usr/bin/python3", "");
  agent_->SetPythonBinary(true, "3.12", "/r/py/3.12/bin/python3", "");
  agent_->SetPythonBinary(false, "3.10", "/usr/local/bin/python3", "");
  const std::string prompt = agent_->BuildSystemPrompt(workspace(), "");
  EXPECT_THAT(prompt, HasSubstr("Available binaries: python: 3.12, 3.10\n"));
  EXPECT_THAT(prompt, HasSubstr("- 3.12 (managed, preferred): `/r/py/3.12/bin/python3`\n"
                                "- 3.10 (system, fallback): `/usr/local/bin/python3`\n"));
}

// --- sessions, stops, approvals and answers ---------------------------------------------------------------------

TEST_F(AgentTest, UnknownSessionsFailBeforeAnythingChanges) {
  const std::string id = "no-such-session";
  // Entry points that take a session id, each with otherwise plausible arguments, so that the
  // unknown id is the reason for the failure. The names only label the failure output.
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"GetHistory", [&] { agent_->GetHistory(id, -1); }},
      {"DeleteSession", [&] { agent_->DeleteSession(id); }},
      {"UpdateSessionDisplayName", [&] { agent_->UpdateSessionDisplayName(id, "x"); }},
      {"Stop", [&] { agent_->Stop(id); }},
      {"SetApprovalResponse", [&] { agent_->SetApprovalResponse(id, "call_1", ApprovalDecision::Approved); }},
      {"SetToolUserInputResponse", [&] { agent_->SetToolUserInputResponse(id, "call_1", "yes"); }},
      {"ProcessSessionMessage", [&] { agent_->ProcessSessionMessage(id, "hello", kModel, "", ""); }},
  };
  for (const auto& [name, call] : calls) {
    try {
      call();
      ADD_FAILURE() << name << " did not throw";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "Session not found: no-such-session") << name;
    }
  }
  // Throwing is not enough: Stop must refuse before it logs a request for the session, and the
  // message must not reach the chat server even though its model resolves.
  EXPECT_FALSE(log_.Contains("Agent stop requested for session"));
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(AgentTest, SessionsLeftWorkingByACrashAreFailedAtStartUp) {
  const std::string cut_off = NewSession("cut off");
  const std::string done = NewSession("done");
  const std::string stopped = NewSession("stopped");
  ASSERT_TRUE(sessions_->UpdateStatus(cut_off, "working"));
  ASSERT_TRUE(sessions_->UpdateStatus(done, "completed"));
  ASSERT_TRUE(sessions_->UpdateStatus(stopped, "terminated"));
  // Drops what the set-up logged, so that the warning found below belongs to the restart.
  log_.Clear();
  // The engine starts again over the same database.
  sessions_ = std::make_shared<SessionManager>(log_.logger(), database_, dir_.path());
  auto agent = MakeAgent(nullptr);
  EXPECT_TRUE(log_.Contains("[warning] Session " + cut_off + " was still working after restart; marking as failed"));
  EXPECT_EQ(Status(cut_off), "failed");
  EXPECT_EQ(Status(done), "completed");
  EXPECT_EQ(Status(stopped), "terminated");
  // A further manager over the same database has to read the row from the table, so this does not
  // depend on what sessions_ holds in memory.
  EXPECT_EQ(SessionManager(log_.logger(), database_, dir_.path()).GetSession(cut_off)->status, "failed")
      << "the correction is saved";
}

TEST_F(AgentTest, SessionWithoutLoopAnswersFalseAndAStopLeavesItsStatus) {
  const std::string id = NewSession();
  // The session is known but has had no turn, so no loop exists to take an answer. That is
  // reported as false, whereas an unknown session id makes the same calls throw.
  EXPECT_FALSE(agent_->SetApprovalResponse(id, "call_1", ApprovalDecision::Approved));
  EXPECT_FALSE(agent_->SetToolUserInputResponse(id, "call_1", "yes"));
  agent_->Stop(id);
  EXPECT_TRUE(log_.Contains("[info] Agent stop requested for session: " + id));
  EXPECT_EQ(Status(id), "pending") << "no turn ran, so nothing was stopped";
}

TEST_F(AgentTest, AnswersForCallsThatAreNotWaitingAreFalse) {
  const std::string id = NewSession();
  // Creates an idle loop first. The false below then comes from the loop having no such call
  // waiting, not from the loop being absent as in the test before.
  agent_->get_or_create_loop(id);
  EXPECT_FALSE(agent_->SetApprovalResponse(id, "call_unknown", ApprovalDecision::Denied));
  EXPECT_FALSE(agent_->SetToolUserInputResponse(id, "call_unknown", "yes"));
  EXPECT_TRUE(log_.Contains("SetApprovalResponse: No pending approval request for tool_call_id call_unknown"));
}

TEST_F(AgentTest, ListRenameAndDelete) {
  const std::string first = NewSession("first");
  // Created between the two user sessions so that the list has something to leave out;
  // ListUserSessions must return only the other two.
  agent_->automation_session_manager()->CreateSession("automation-1", "run", workspace());
  const std::string second = NewSession("second");

  std::vector<std::string> listed;
  for (const SessionInfo& session : agent_->ListUserSessions()) listed.push_back(session.id);
  std::vector<std::string> expected;
  // Takes the expected order from the session manager's own list, so the test need not know the
  // sorting rule. The size check afterwards keeps two equally short lists from passing.
  for (const SessionInfo& session : sessions_->ListSessions()) {
    if (session.id == first || session.id == second) expected.push_back(session.id);
  }
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(listed.size(), 2u);

  agent_->UpdateSessionDisplayName(first, "renamed");
  EXPECT_EQ(sessions_->GetSession(first)->title, "renamed");
  // The byte 0xff cannot occur in UTF-8. The name is refused before anything is changed, so the
  // title set just above remains.
  EXPECT_THROW(agent_->UpdateSessionDisplayName(first, "bad\xff"), std::invalid_argument);
  EXPECT_EQ(sessions_->GetSession(first)->title, "renamed");

  // Holding the loop keeps its abort flag readable after DeleteSession has dropped it from the
  // agent's table.
  auto loop = agent_->get_or_create_loop(first);
  agent_->DeleteSession(first);
  EXPECT_FALSE(sessions_->GetSession(first).has_value());
  EXPECT_TRUE(loop->abort_flag()->load()) << "deleting stops the session's loop";
  // An idle deleted session's loop leaves the table (a long-lived engine must not keep them), and none is made anew.
  EXPECT_THROW(agent_->get_or_create_loop(first), std::runtime_error);
}

TEST_F(AgentTest, StopReachesTheLoopOfADeletedSession) {
  const std::string deleted = NewSession("deleted");
  const std::string kept = NewSession("kept");
  auto deleted_loop = agent_->get_or_create_loop(deleted);
  auto kept_loop = agent_->get_or_create_loop(kept);
  // Deletes through the session manager, not the agent, so the loop stays in the agent's table
  // with its session gone.
  EXPECT_TRUE(sessions_->DeleteSession(deleted));

  // The call both throws and stops: the missing session is reported, but the loop's flag is raised
  // first, so a turn still running for a deleted session can be ended.
  EXPECT_THROW(agent_->Stop(deleted), std::invalid_argument);
  EXPECT_TRUE(deleted_loop->abort_flag()->load());

  // Lowers the flag again, so that finding it raised below proves the stop of all sessions reached
  // this loop by itself.
  deleted_loop->abort_flag()->store(false);
  EXPECT_NO_THROW(agent_->Stop());
  EXPECT_TRUE(deleted_loop->abort_flag()->load());
  EXPECT_TRUE(kept_loop->abort_flag()->load());
  EXPECT_EQ(Status(kept), "pending") << "an idle session keeps its status";
  EXPECT_TRUE(log_.Contains("[info] Agent stop requested for all sessions"));
}

TEST_F(AgentTest, LoopOfASessionThatNeverExistedIsNotCreated) {
  // A missing session is a runtime_error here, not the invalid_argument that Stop or
  // ProcessSessionMessage throw, so callers that handle both need to catch both types.
  try {
    agent_->get_or_create_loop("ghost");
    ADD_FAILURE() << "no throw";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "Session not found for id: ghost. Call borvik_session_create() before processing messages.");
  }
  EXPECT_NO_THROW(agent_->Stop()) << "the empty entry is no loop to stop";
}

// --- reading a session message ------------------------------------------------------------------------------

TEST_F(AgentTest, MessageBlocksBecomeUserTextReferencesAndImages) {
  struct Case {
    const char* name;
    std::string message;
    std::string user_query;
    std::vector<std::string> references;
  };
  const json a_png = {{"type", "image_blob_ref"}, {"blob_path", "/blobs/a"}, {"original_filename", "a.png"}};
  const json b_png = {{"type", "image_blob_ref"}, {"blob_path", ""}, {"original_filename", "b.png"}};
  // In the files case "A", the quoted path and "B" are joined with single spaces, giving A
  // @"/w/a.txt" B, while the block with an empty path adds neither text nor a reference. Images
  // are numbered in order of appearance, and one with an empty blob path still takes its number,
  // hence image#2 for b.png. A lone 0xe9 is an incomplete UTF-8 sequence and becomes the three
  // bytes of U+FFFD.
  const Case cases[] = {
      {"plain text", "hello", "hello", {}},
      {"bytes that are not UTF-8 become U+FFFD", "caf\xe9", "caf\xef\xbf\xbd", {}},
      {"empty array is text", "[]", "[]", {}},
      {"object is text", "{}", "{}", {}},
      {"an element without type makes it all text", R"([{"type":"text","text":"A"},{"text":"B"}])",
       R"([{"type":"text","text":"A"},{"text":"B"}])", {}},
      {"files become references",
       R"([{"type":"text","text":"A"},{"type":"input_file","file_path":"/w/a.txt"},)"
       R"({"type":"input_file","file_path":""},{"type":"text","text":"B"}])",
       "A @\"/w/a.txt\" B", {"/w/a.txt"}},
      {"images are numbered; an empty blob path has no local-path block",
       "[" + a_png.dump() + "," + b_png.dump() + R"(,{"type":"text","text":"see"}])",
       "@image#1:a.png @image#2:b.png see", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A session per case makes each message the first of its session and keeps LastUserMessage
    // from finding one that an earlier case stored.
    const std::string id = NewSession();
    RunUnresolved(id, c.message);
    auto stored = LastUserMessage(id);
    ASSERT_NE(stored, nullptr);
    const auto* context = std::get_if<TextBlock>(&stored->content.at(0));
    ASSERT_NE(context, nullptr);
    // The first message of a session has context in front of the query within the same block, so
    // only the end of the text can be compared.
    EXPECT_THAT(context->text, ::testing::EndsWith("<user_query>" + c.user_query + "</user_query>"));
    for (const std::string& reference : c.references) {
      EXPECT_THAT(context->text, HasSubstr("<user_references>\n"));
      // The pattern wants the closing tag directly after the reference. That fits a single or last
      // reference; a case listing several would need a different check for the earlier ones.
      EXPECT_THAT(context->text, HasSubstr("\"" + reference + "\"\n</user_references>\n"));
    }
    if (c.references.empty()) {
      EXPECT_THAT(context->text, ::testing::Not(HasSubstr("<user_references>")));
    }
  }
}

TEST_F(AgentTest, ABlockListNestedTooDeepIsText) {
  // The depth sits under a key that a text block has no use for, so nothing but the nesting sets
  // this apart from an ordinary block list. The message is then kept whole as the query, brackets
  // included, and the text "A" is not extracted.
  const std::string message =
      R"([{"type":"text","text":"A","x":)" + testing::DeepJsonObject(testing::kHostileDepth) + "}]";
  const std::string id = NewSession();
  RunUnresolved(id, message);
  auto stored = LastUserMessage(id);
  ASSERT_NE(stored, nullptr);
  const auto* context = std::get_if<TextBlock>(&stored->content.at(0));
  ASSERT_NE(context, nullptr);
  EXPECT_THAT(context->text, ::testing::EndsWith("<user_query>" + message + "</user_query>"));
}

TEST_F(AgentTest, StoredImagesCarryTheirLocalPaths) {
  const std::string id = NewSession();
  RunUnresolved(id, R"([{"type":"image_blob_ref","blob_path":"/blobs/a","original_filename":"a.png"},)"
                    R"({"type":"image_blob_ref","blob_path":"","original_filename":"b.png"}])");
  auto stored = LastUserMessage(id);
  ASSERT_NE(stored, nullptr);
  // Four blocks: the text with the context and query, image a, the text with a's local path, and
  // image b. The empty blob path of b gets no text block after it, otherwise there would be five.
  ASSERT_EQ(stored->content.size(), 4u);
  EXPECT_EQ(std::get<ImageBlock>(stored->content[1]).original_filename, "a.png");
  EXPECT_EQ(std::get<TextBlock>(stored->content[2]).text,
            "<user_query><image_local_path>/blobs/a</image_local_path></user_query>");
  EXPECT_EQ(std::get<ImageBlock>(stored->content[3]).original_filename, "b.png");
  EXPECT_EQ(Status(id), "failed");
}

TEST_F(AgentTest, SeventeenImagesAreRefused) {
  auto images = [](int count) {
    json blocks = json::array();
    for (int i = 0; i < count; ++i) {
      blocks.push_back({{"type", "image_blob_ref"}, {"blob_path", "/b/" + std::to_string(i)}, {"original_filename", "i.png"}});
    }
    return blocks.dump();
  };
  const std::string accepted = NewSession();
  // Sixteen is the highest count let through. The exception RunUnresolved expects comes from model
  // resolution, which lies behind the image check, so it proves that the check passed.
  RunUnresolved(accepted, images(16));

  const std::string refused = NewSession();
  // With an empty model argument the refusal has to name the stored model. "stored/model" need not
  // resolve, because the request is turned down before resolution.
  sessions_->UpdateModel(refused, "stored/model");
  AgentResponse response = agent_->ProcessSessionMessage(refused, images(17), "", "", "");
  EXPECT_EQ(response.outcome, "image_limit");
  ASSERT_NE(response.message, nullptr);
  EXPECT_EQ(response.message->text(),
            "[Error: This request includes 17 images, but the model supports at most 16 images per request. Please "
            "remove 1 image(s) and try again.]");
  EXPECT_TRUE(response.message->is_api_error);
  EXPECT_EQ(response.message->model, "stored/model");
  EXPECT_FALSE(response.message->usage.has_value());
  EXPECT_EQ(Status(refused), "failed");
  // The user's message and the error answer are both kept, so the transcript shows the refusal. No
  // event is emitted and no request is sent, since the loop is not run.
  EXPECT_EQ(sessions_->GetHistory(refused, -1).size(), 2u);
  EXPECT_TRUE(log_.Contains("[warning] Rejected session message with 17 image(s); max per request is 16"));
  EXPECT_TRUE(events_.events().empty());
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(AgentTest, UserInfoOnlyOnTheFirstMessageAndEmptyModelKeepsTheStoredOne) {
  // The identity context of a first message takes in this file, so it has to exist before the turn
  // runs.
  dir_.WriteFile("SOUL.md", "soul\n");
  const std::string id = NewSession();
  RunUnresolved(id, "first");
  EXPECT_THAT(LastUserMessage(id)->text(), HasSubstr("<user_info>\nOS Version: linux\n"));
  EXPECT_THAT(LastUserMessage(id)->text(), HasSubstr("/SOUL.md\nsoul\n</identity_context>\n"));
  EXPECT_EQ(sessions_->GetSession(id)->model, "nowhere/none");

  try {
    // The empty model leaves the stored "nowhere/none" alone but is handed to the loop as it is,
    // which is why the error text ends right after the colon. The expert id is not empty and is
    // saved, even though the turn fails.
    agent_->ProcessSessionMessage(id, "second", "", "expert-7", "");
    ADD_FAILURE() << "no throw";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Unable to resolve configured model: ") << "the loop gets the empty reference";
  }
  EXPECT_THAT(LastUserMessage(id)->text(), ::testing::Not(HasSubstr("<user_info>")));
  EXPECT_EQ(sessions_->GetSession(id)->model, "nowhere/none");
  EXPECT_EQ(sessions_->GetSession(id)->expert_id, "expert-7");
  EXPECT_EQ(Status(id), "failed");
}

TEST_F(AgentTest, MalformedBlockThrowsAndStoresNothing) {
  const std::string id = NewSession();
  // The text is a number, so reading it as a string throws. By then the model has been saved, but
  // the user message has not been stored nor the status set to "working", so the history is empty
  // and the session is still "pending".
  EXPECT_THROW(agent_->ProcessSessionMessage(id, R"([{"type":"text","text":5}])", kModel, "", ""),
               nlohmann::json::type_error);
  EXPECT_TRUE(sessions_->GetHistory(id, -1).empty());
  EXPECT_EQ(Status(id), "pending");
  EXPECT_EQ(sessions_->GetSession(id)->model, kModel) << "the model update stays";
}

// --- turns against the chat server ----------------------------------------------------------------------------

// Each table write waits for the disk: a turn that changes the model and the expert writes them with its
// "working" status, then writes its outcome, and a restart reads what the turn chose.
TEST_F(AgentTest, TurnChoicesGoOutWithTheWorkingStatus) {
  const std::string id = NewSession();
  ASSERT_TRUE(database_->Execute("CREATE TABLE status_writes (status TEXT, model TEXT, expert_id TEXT)"));
  // The trigger adds one row for each update of a session row, with the values after that update.
  // Separate writes for model and expert would show up as extra rows, such as a "pending" one that
  // already names the model.
  ASSERT_TRUE(database_->Execute(
      "CREATE TRIGGER count_writes AFTER UPDATE ON sessions BEGIN "
      "INSERT INTO status_writes VALUES (new.status, new.model, new.expert_id); END"));
  server_.Enqueue(TextReply({"Hi there"}));
  EXPECT_EQ(agent_->ProcessSessionMessage(id, "hello", kModel, "expert-7", "").outcome, "completed");

  std::vector<std::string> writes;
  database_->Query("SELECT status, model, expert_id FROM status_writes ORDER BY rowid", [&](sqlite3_stmt* stmt) {
    writes.push_back(ColumnText(stmt, 0) + " " + ColumnText(stmt, 1) + " " + ColumnText(stmt, 2));
    return true;
  });
  // The match is exact in number and order: one write as the turn starts, carrying all three
  // values, and one for the outcome.
  EXPECT_THAT(writes, ElementsAre(std::string("working ") + kModel + " expert-7",
                                  std::string("completed ") + kModel + " expert-7"));
  const SessionInfo restarted = *SessionManager(log_.logger(), database_, dir_.path()).GetSession(id);
  EXPECT_EQ(restarted.model, kModel);
  EXPECT_EQ(restarted.expert_id, "expert-7");
  EXPECT_EQ(restarted.status, "completed");
}


TEST_F(AgentTest, PlainMessageRunsTheLoopAndTagsEveryEvent) {
  const std::string id = NewSession();
  server_.Enqueue(TextReply({"Hi there"}));
  AgentResponse response = agent_->ProcessSessionMessage(id, "hello", kModel, "", "");

  EXPECT_EQ(response.outcome, "completed");
  ASSERT_NE(response.message, nullptr);
  EXPECT_EQ(response.message->text(), "Hi there");
  EXPECT_EQ(Status(id), "completed");

  const std::vector<AgentEvent> events = events_.events();
  ASSERT_FALSE(events.empty());
  // Taken from the first event and then required everywhere else: in the other events, the request
  // header and the stored answer's prompt id. The id is not known beforehand, so agreement and
  // length are what can be checked.
  const std::string conversation_id = events.front().payload.value("conversation_id", "");
  EXPECT_EQ(conversation_id.size(), 32u);
  for (const AgentEvent& event : events) {
    EXPECT_EQ(event.type, "agent.stream_event");
    EXPECT_EQ(event.payload.value("sessionId", ""), id);
    EXPECT_EQ(event.payload.value("conversation_id", ""), conversation_id);
  }
  EXPECT_EQ(events_.Kinds(), (std::vector<std::string>{"message_start", "stream_request_start", "text_delta",
                                                        "message", "message_end"}));
  // Compares the whole payload, so a field added to message_start fails here even if the known
  // ones stay right.
  EXPECT_EQ(events.front().payload,
            (json{{"type", "message_start"}, {"status", "started"}, {"conversation_id", conversation_id},
                  {"sessionId", id}}));
  EXPECT_EQ(events.back().payload.value("reason", ""), "completed");

  ASSERT_EQ(server_.request_count(), 1u);
  const auto request = server_.Requests()[0];
  EXPECT_EQ(request.Header("X-SESSION-ID"), id);
  EXPECT_EQ(request.Header("X-CONVERSATION-ID"), conversation_id);
  const json body = request.JsonBody();
  EXPECT_EQ(body["messages"][0]["role"], "system");
  EXPECT_THAT(body["messages"][0]["content"].get<std::string>(), StartsWith("Here's what you're good at"));

  // The transcript: the user message (stored by the agent), then the answer with the call's prompt id.
  auto history = sessions_->GetHistory(id, -1);
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0]->type, "user");
  EXPECT_EQ(history[1]->prompt_id, conversation_id);
}

TEST_F(AgentTest, SecondTurnReusesTheLoopAndSendsTheHistory) {
  const std::string id = NewSession();
  server_.Enqueue(TextReply({"one"}));
  server_.Enqueue(TextReply({"two"}));
  agent_->ProcessSessionMessage(id, "first", kModel, "", "");
  auto loop = agent_->get_or_create_loop(id);
  // The role text changes only the system message, which now opens with the override. The earlier
  // question and answer are sent unchanged, and the new question comes last.
  AgentResponse second = agent_->ProcessSessionMessage(id, "second", kModel, "", "Be a tax lawyer");
  EXPECT_EQ(second.message->text(), "two");
  EXPECT_EQ(agent_->get_or_create_loop(id), loop);

  ASSERT_EQ(server_.request_count(), 2u);
  const json body = server_.Requests()[1].JsonBody();
  const json& messages = body["messages"];
  ASSERT_EQ(messages.size(), 4u) << body.dump();  // system, first, its answer, second
  EXPECT_THAT(messages[0]["content"].get<std::string>(), StartsWith("**Role Override:**"));
  EXPECT_THAT(messages[1].dump(), HasSubstr("<user_query>first</user_query>"));
  EXPECT_THAT(messages[2].dump(), HasSubstr("one"));
  EXPECT_THAT(messages[3].dump(), HasSubstr("<user_query>second</user_query>"));
  EXPECT_THAT(messages[3].dump(), ::testing::Not(HasSubstr("<identity_context>"))) << "not the first message";
}

// The history each turn sends is the transcript as it is on disk, also when something else changed it in between.
TEST_F(AgentTest, TheNextTurnSendsTheTranscriptAsItIsNow) {
  const std::string id = NewSession();
  server_.Enqueue(TextReply({"the first answer"}));
  server_.Enqueue(TextReply({"two"}));
  agent_->ProcessSessionMessage(id, "first", kModel, "", "");
  // The transcript lies beside the session's artifact folder: the suffix is appended to the
  // folder's path, not placed inside it.
  const std::filesystem::path transcript = sessions_->GetSessionArtifactDir(id)->string() + ".jsonl";
  std::string text = TempDir::ReadFile(transcript);
  const std::string answer = R"("text":"the first answer")";
  ASSERT_NE(text.find(answer), std::string::npos) << text;
  // Old and new text have the same length, so the file keeps its size. A check by size alone would
  // miss the edit; only reading the content again reveals it.
  text.replace(text.find(answer), answer.size(), R"("text":"THE FIRST ANSWER")");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the next turn reads it.
  std::ofstream(transcript, std::ios::trunc | std::ios::binary) << text;

  agent_->ProcessSessionMessage(id, "second", kModel, "", "");
  ASSERT_EQ(server_.request_count(), 2u);
  const json messages = server_.Requests()[1].JsonBody()["messages"];
  ASSERT_EQ(messages.size(), 4u) << messages.dump();
  EXPECT_THAT(messages[2].dump(), HasSubstr("THE FIRST ANSWER"));
  EXPECT_THAT(messages.dump(), ::testing::Not(HasSubstr("the first answer")));
}

TEST_F(AgentTest, WithoutEventCallbackTheTurnStillRuns) {
  // Shares the fixture's services but has no event callback, so the recorder, which belongs to
  // agent_, must stay empty.
  auto agent = MakeAgent(nullptr);
  const std::string id = NewSession();
  server_.Enqueue(TextReply({"quiet"}));
  EXPECT_EQ(agent->ProcessSessionMessage(id, "hello", kModel, "", "").outcome, "completed");
  EXPECT_TRUE(events_.events().empty());
}

TEST_F(AgentTest, ASecondTurnWhileTheFirstRunsIsRefused) {
  const std::string id = NewSession();
  std::atomic<bool> release{false};
  // The stream stays open after its first text until the test sets release, so the first turn is
  // certain to be running when the second is tried. The ten-second limit bounds the wait if an
  // assertion leaves early, because the future's destructor then blocks until the turn ends.
  server_.Enqueue(FakeReply::Stream()
                      .Event(ChatChunkJson::Text("partial"))
                      .WaitUntil([&] { return release.load(); }, std::chrono::seconds(10))
                      .Event(ChatChunkJson::Finish("stop"))
                      .Done());
  auto first = std::async(std::launch::async, [&] { return agent_->ProcessSessionMessage(id, "one", kModel, "", ""); });
  ASSERT_FALSE(events_.WaitFor({{"type", "text_delta"}}).is_null());

  try {
    agent_->ProcessSessionMessage(id, "two", kModel, "", "");
    ADD_FAILURE() << "no throw";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Session is busy: " + id);
  }
  release = true;
  EXPECT_EQ(first.get().outcome, "completed");
  EXPECT_EQ(server_.request_count(), 1u);
  EXPECT_EQ(sessions_->GetHistory(id, -1).size(), 2u) << "the refused turn stored nothing";

  // The refusal lasts only as long as the running turn; once that has ended, the session can be
  // claimed again.
  server_.Enqueue(TextReply({"again"}));
  EXPECT_EQ(agent_->ProcessSessionMessage(id, "three", kModel, "", "").outcome, "completed");
}

TEST_F(AgentTest, StopDuringTheStreamEndsTheTurnAsTerminated) {
  const std::string id = NewSession();
  server_.Enqueue(FakeReply::Stream()
                      .Event(ChatChunkJson::Text("partial"))
                      .Pause(std::chrono::seconds(10))
                      .Event(ChatChunkJson::Finish("stop"))
                      .Done());
  auto turn = std::async(std::launch::async, [&] { return agent_->ProcessSessionMessage(id, "go", kModel, "", ""); });
  ASSERT_FALSE(events_.WaitFor({{"type", "text_delta"}}).is_null());
  agent_->Stop(id);
  AgentResponse response = turn.get();
  // Text had already arrived, so the outcome differs from the plain "aborted" of a turn stopped
  // before its request or during a tool call, and the partial answer is returned with
  // "pause_turn".
  EXPECT_EQ(response.outcome, "aborted_streaming");
  ASSERT_NE(response.message, nullptr);
  EXPECT_EQ(response.message->stop_reason, "pause_turn");
  EXPECT_EQ(Status(id), "terminated") << "the end of a stopped turn keeps the stop's status";
  EXPECT_EQ(events_.events().back().payload.value("reason", ""), "aborted_streaming");
}

// A stop that lands as a turn starts (the session claimed, or its "working" status written, the loop not yet
// running) ends that turn before it asks the model anything, and the session ends "terminated", in memory and in
// the table; the next turn runs as usual.
TEST_F(AgentTest, AStopAsATurnStartsEndsThatTurn) {
  struct Case {
    const char* name;
    bool marked_working;  // where the stop lands
    bool all;             // a stop of every session
    bool earlier_turn;    // the session has run a turn before, so its loop exists
  };
  const Case cases[] = {
      {"claimed, first turn", false, false, false},     {"claimed, later turn", false, false, true},
      {"working, first turn", true, false, false},      {"working, later turn", true, false, true},
      {"claimed, stop of all", false, true, false},     {"working, stop of all", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = NewSession();
    if (c.earlier_turn) {
      server_.Enqueue(TextReply({"earlier"}));
      ASSERT_EQ(agent_->ProcessSessionMessage(id, "first", kModel, "", "").outcome, "completed");
    }
    // The hook is called at both points of a turn's start, and the flag tells them apart, so each
    // case stops at just one. It refers to this iteration's case and is removed before the next
    // turn, which must run unstopped.
    agent_->SetTurnStartHookForTesting([&](const std::string& session_id, bool marked_working) {
      if (marked_working != c.marked_working) return;
      if (c.all) {
        agent_->Stop();
      } else {
        agent_->Stop(session_id);
      }
    });
    // The stopped turn must leave this reply in the queue. The following turn receiving exactly
    // this text confirms that, together with the unchanged request count.
    server_.Enqueue(TextReply({"asked after the stop"}));
    const size_t requests = server_.request_count();

    const AgentResponse stopped = agent_->ProcessSessionMessage(id, "go", kModel, "", "");
    agent_->SetTurnStartHookForTesting(nullptr);

    EXPECT_EQ(stopped.outcome, "aborted");
    EXPECT_EQ(server_.request_count(), requests) << "the stopped turn asked the model";
    EXPECT_EQ(Status(id), "terminated");
    EXPECT_EQ(SessionManager(log_.logger(), database_, dir_.path()).GetSession(id)->status, "terminated")
        << "in the table";
    EXPECT_EQ(sessions_->GetHistory(id, -1).back()->text(), "[Request interrupted by user]");

    const AgentResponse next = agent_->ProcessSessionMessage(id, "again", kModel, "", "");
    EXPECT_EQ(next.outcome, "completed");
    ASSERT_NE(next.message, nullptr);
    EXPECT_EQ(next.message->text(), "asked after the stop");
    EXPECT_EQ(Status(id), "completed");
  }
}

// A WebFetch still receiving a page that sends one byte a second ends with the stop, of its session or of all
// sessions as at shut-down, as a stopped tool call ends; the turn returns within a second and leaves no thread
// behind.
TEST_F(AgentTest, AStopEndsAWebFetchStillReceivingAndItsTurn) {
  // WebFetch as registered, but with a guard that lets the fetch reach the local page.
  tools_->register_tool("WebFetch", "Fetches a page.", json{{"type", "object"}},
                        [](const ToolRegistry::ToolContext& context, const json& arguments) {
                          WebFetchOptions options;
                          // Maps whatever host the URL names to the loopback address, so the
                          // made-up name drip.test needs no name lookup.
                          options.guard = [](const std::string&) {
                            return FetchHostCheck{FetchHostCheck::Verdict::kAllowed, {"127.0.0.1"}};
                          };
                          return ToolRegistry::ToolResult{{TextBlock{RunWebFetch(context, arguments, options)}}};
                        });
  for (const bool all : {false, true}) {
    SCOPED_TRACE(all ? "all sessions" : "its session");
    // At one byte a second, 100000 bytes take more than 27 hours, so the fetch cannot finish by
    // itself within the test.
    testing::DrippingPage page({.size = 100000, .interval = std::chrono::seconds(1)});
    const std::string id = NewSession();
    server_.Enqueue(ToolCallReply("call_fetch", "WebFetch", json{{"url", page.Url("drip.test")}}));
    AgentResponse response;
    std::atomic<bool> ended{false};
    std::chrono::steady_clock::time_point ended_at;
    std::thread turn([&] {
      // On Linux a new thread inherits its creator's name. Threads the turn starts therefore carry
      // this name too unless renamed, and the search at the end of the round can find them.
      testing::ScopedThreadName name("stopped-turn");
      response = agent_->ProcessSessionMessage(id, "fetch it", kModel, "", "");
      ended_at = std::chrono::steady_clock::now();
      ended = true;
    });
    // One byte sent means the fetch is under way, so the stop lands while the page is being
    // received and not before the tool call.
    ASSERT_TRUE(testing::Eventually([&] { return page.bytes_sent() >= 1; }));
    const auto stopped_at = std::chrono::steady_clock::now();
    if (all) {
      agent_->Stop();
    } else {
      agent_->Stop(id);
    }
    // A fetch that does not heed the stop is let go here, so that the test fails rather than hangs.
    testing::Eventually([&] { return ended.load(); }, std::chrono::seconds(3));
    page.Release();
    turn.join();

    EXPECT_LT(ended_at - stopped_at, std::chrono::seconds(1));
    EXPECT_EQ(response.outcome, "aborted");
    EXPECT_EQ(Status(id), "terminated");
    // Both rounds use the same call id and the recorder still holds the first round's events, so
    // the session id is needed to pick the right result.
    const json result = events_.WaitFor({{"type", "tool_result"}, {"call_id", "call_fetch"}, {"sessionId", id}});
    EXPECT_EQ(result.value("content", ""), "Error: web_fetch: cancelled");
    EXPECT_TRUE(result.value("is_error", false));
    // A finished thread can remain visible to the system for a moment, so the check is repeated
    // for up to 200 milliseconds.
    EXPECT_TRUE(testing::Eventually([] { return testing::ThreadsNamed("stopped-turn").empty(); },
                                    std::chrono::milliseconds(200)))
        << "a thread the turn started still runs";
  }
}

TEST_F(AgentTest, UserAnswerReachesTheWaitingToolCall) {
  // The handler returns an empty result, so "blue" in the tool result and in the second request
  // can only have come from the user's answer.
  tools_->register_tool(
      "Ask", "Asks the user.", json{{"type", "object"}, {"properties", json::object()}},
      [](const ToolRegistry::ToolContext&, const json&) { return ToolRegistry::ToolResult{}; },
      /*user_response=*/true);
  const std::string id = NewSession();
  server_.Enqueue(ToolCallReply("call_ask", "Ask", json::object()));
  server_.Enqueue(TextReply({"thanks"}));
  auto turn = std::async(std::launch::async, [&] { return agent_->ProcessSessionMessage(id, "go", kModel, "", ""); });
  // The event announces that the call is waiting. An answer given before that would find nothing
  // pending and be turned down with false.
  ASSERT_FALSE(events_.WaitFor({{"type", "tool_call"}, {"call_id", "call_ask"}, {"wait_reason", "user_input"}})
                   .is_null());
  // An answer for another call id is refused without disturbing the waiting call, which still
  // accepts its own answer on the next line.
  EXPECT_FALSE(agent_->SetToolUserInputResponse(id, "call_other", "no"));
  EXPECT_TRUE(agent_->SetToolUserInputResponse(id, "call_ask", "blue"));
  EXPECT_EQ(turn.get().outcome, "completed");

  const json result = events_.WaitFor({{"type", "tool_result"}, {"call_id", "call_ask"}});
  EXPECT_THAT(result.dump(), HasSubstr("blue"));
  ASSERT_EQ(server_.request_count(), 2u);
  EXPECT_THAT(server_.Requests()[1].body, HasSubstr("blue"));
}

TEST_F(AgentTest, ApprovalReachesTheWaitingToolCall) {
  RegisterWriteTool(*tools_);
  TempDir elsewhere;  // outside both the engine's base folder and the session's workspace
  const std::filesystem::path outside = elsewhere / "note.txt";
  const std::string id = NewSession();
  server_.Enqueue(ToolCallReply("call_w", "Write", json{{"file_path", outside.string()}, {"content", "x"}}));
  server_.Enqueue(TextReply({"written"}));
  auto turn = std::async(std::launch::async, [&] { return agent_->ProcessSessionMessage(id, "go", kModel, "", ""); });
  const json approval = events_.WaitFor({{"type", "approval"}, {"call_id", "call_w"}});
  // The lambda runs only when the assertion fails, and lists the events recorded so far to show
  // how far the turn got.
  ASSERT_FALSE(approval.is_null()) << [&] {
    std::string all;
    for (const AgentEvent& e : events_.events()) all += e.payload.dump() + "\n";
    return all;
  }();
  EXPECT_EQ(approval.value("command", ""), "tool:Write path:" + outside.string());
  EXPECT_TRUE(agent_->SetApprovalResponse(id, "call_w", ApprovalDecision::Approved));
  EXPECT_EQ(turn.get().outcome, "completed");
  EXPECT_EQ(TempDir::ReadFile(outside), "x");
  // An approval counts once: after the turn has ended the call is no longer pending, so repeating
  // the same answer returns false.
  EXPECT_FALSE(agent_->SetApprovalResponse(id, "call_w", ApprovalDecision::Approved)) << "no longer waiting";
}

}  // namespace
}  // namespace borvik
