// How sessions come through stops, a killed process and transcript writes that fail, driven through the C
// interface as the application drives it. The crash and the full disk happen in a child process: this test binary
// run again for one disabled test, which the parent starts with the scenario in its environment.
#include "borvik.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "capi/c_api_test_host.h"

extern char** environ;

namespace {

using namespace borvik::capi_test;
using nlohmann::json;
using ::testing::StartsWith;

constexpr char kInterruptedText[] = "Error: Tool result was not produced before the agent turn was interrupted.";
constexpr char kScenarioVariable[] = "BORVIK_RECOVERY_SCENARIO";

json Question() {
  return json{{"questions", json::array({{{"question", "Which court?"},
                                          {"header", "Court"},
                                          {"options", json::array({{{"label", "Local"}, {"description", "l"}},
                                                                   {{"label", "High"}, {"description", "h"}}})}}})}};
}

// The configuration CApiTest::InitWithModel pushes, for contexts made without it.
std::string ModelConfig(const std::string& base_url) {
  return json{{"provider", "openai"},
              {"baseUrl", base_url},
              {"apiKey", "test-key"},
              {"models", json::array({json{{"id", "m1"}, {"name", "Model One"}}})}}
      .dump();
}

// What a chat-completions service checks before it takes a request: every tool call of an assistant message is
// answered by the tool messages right after it, and no tool message answers anything else. Empty when the
// request passes; else what it would be refused for.
std::string RefusalOf(const RecordedRequest& request) {
  const json messages = RequestMessages(request);
  for (size_t i = 0; i < messages.size(); ++i) {
    const json& message = messages[i];
    if (message.value("role", "") == "tool") return "tool message without its call: " + message.dump();
    if (message.value("role", "") != "assistant" || !message.contains("tool_calls")) continue;
    std::vector<std::string> open;
    for (const json& call : message["tool_calls"]) open.push_back(call["id"]);
    while (i + 1 < messages.size() && messages[i + 1].value("role", "") == "tool") {
      const std::string answered = messages[++i].value("tool_call_id", "");
      auto it = std::find(open.begin(), open.end(), answered);
      if (it == open.end()) return "tool message answers no open call: " + answered;
      open.erase(it);
    }
    if (!open.empty()) return "tool call without result: " + open.front();
  }
  return "";
}

// The tool messages of a request, as (call id, text), in order.
std::vector<std::pair<std::string, std::string>> ToolMessages(const RecordedRequest& request) {
  std::vector<std::pair<std::string, std::string>> found;
  for (const json& message : RequestMessages(request)) {
    if (message.value("role", "") == "tool") found.emplace_back(message["tool_call_id"], ContentText(message["content"]));
  }
  return found;
}

class SessionRecoveryTest : public CApiTest {
 protected:
  std::string StatusOf(const std::string& id) {
    char* text = nullptr;
    if (api().borvik_session_list(ctx_, &text) != BORVIK_OK) return "<list failed>";
    const json listed = json::parse(Take(text));
    for (const json& session : listed["sessions"]) {
      if (session["sessionId"] == id) return session["status"];
    }
    return "<not listed>";
  }

  std::filesystem::path TranscriptOf(const std::string& id) const {
    return base() / "projects" / "work" / (id + ".jsonl");
  }

  // A session made by a context that is freed again, so that a child process can take the folders over.
  std::string SessionForAChild() {
    InitWithModel();
    const std::string id = NewSession(dir_ / "work");
    EXPECT_EQ(api().borvik_free(std::exchange(ctx_, nullptr)), BORVIK_OK);
    return id;
  }

  // Starts this binary again for the child test of `scenario`, sharing this test's folders and chat stand-in.
  pid_t StartChild(const std::string& scenario, const std::string& session_id) {
    const std::map<std::string, std::string> settings{
        {kScenarioVariable, scenario},
        {"BORVIK_RECOVERY_DIR", dir_.path().string()},
        {"BORVIK_RECOVERY_URL", server_.BaseUrl()},
        {"BORVIK_RECOVERY_SESSION", session_id}};
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      // The child runs its one test whole and reports nowhere but its exit status.
      const std::string text = *entry;
      if (text.rfind("GTEST_", 0) != 0) environment.push_back(text);
    }
    for (const auto& [name, value] : settings) environment.push_back(name + "=" + value);
    std::vector<std::string> arguments{"/proc/self/exe", "--gtest_also_run_disabled_tests",
                                       "--gtest_filter=SessionRecoveryChild.DISABLED_RunsTheScenario"};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string output = (dir_ / "child-output.txt").string();

    const pid_t pid = ::fork();
    if (pid == 0) {
      const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd >= 0) {
        ::dup2(fd, STDOUT_FILENO);
        ::dup2(fd, STDERR_FILENO);
      }
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    return pid;
  }

  // The child's exit status, or -1 when it did not exit by itself.
  static int WaitForChild(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string ChildOutput() const { return TempDir::ReadFile(dir_ / "child-output.txt"); }
};

// ---- unanswered tool calls -----------------------------------------------------------------------------------

TEST_F(SessionRecoveryTest, AProcessKilledWhileToolsRunLeavesASessionThatContinues) {
  const std::string id = SessionForAChild();
  dir_.WriteFile("work/notes.txt", "nothing yet\n");
  // Read starts while the answer streams; the question holds the turn until the kill.
  server_.Enqueue(ToolCallsReply({{"call_read", "Read", {{"file_path", (dir_ / "work" / "notes.txt").string()}}},
                                  {"call_ask", "AskUserQuestion", Question()}}));
  const pid_t child = StartChild("killed", id);
  ASSERT_GT(child, 0);
  const bool asked = WaitUntil([&] { return TempDir::ReadFile(TranscriptOf(id)).find("call_ask") != std::string::npos; });
  ::kill(child, SIGKILL);
  EXPECT_EQ(WaitForChild(child), -1) << "the child ran to its end: " << ChildOutput();
  ASSERT_TRUE(asked) << ChildOutput();
  const std::string before = TempDir::ReadFile(TranscriptOf(id));
  ASSERT_THAT(before, Not(HasSubstr("tool_result"))) << "the kill came before any result was stored";

  OutputCapture capture;
  ctx_ = api().borvik_init("test-engine", base().c_str(), (dir_ / "work").c_str(), (dir_ / "db" / "e.db").c_str());
  const std::string log = capture.Stop().err;
  ASSERT_NE(ctx_, nullptr);
  ASSERT_EQ(api().borvik_set_model_config(ctx_, ModelConfig(server_.BaseUrl()).c_str()), BORVIK_OK);
  EXPECT_THAT(log, HasSubstr("Session " + id + " was still working after restart; marking as failed"));
  EXPECT_EQ(StatusOf(id), "failed");

  server_.Enqueue(TextReply({"carrying on"}));
  const Turn turn = Process(id, "go on");
  ASSERT_EQ(turn.status, BORVIK_OK);
  EXPECT_EQ(turn.content, "carrying on");
  EXPECT_EQ(StatusOf(id), "completed");
  ASSERT_EQ(server_.request_count(), 2u);
  const RecordedRequest next = server_.Requests()[1];
  EXPECT_EQ(RefusalOf(next), "");
  using Result = std::pair<std::string, std::string>;
  EXPECT_EQ(ToolMessages(next), (std::vector<Result>{{"call_read", kInterruptedText}, {"call_ask", kInterruptedText}}));
  EXPECT_THAT(TempDir::ReadFile(TranscriptOf(id)), StartsWith(before)) << "the transcript is only appended to";
  EXPECT_THAT(TempDir::ReadFile(TranscriptOf(id)), Not(HasSubstr(kInterruptedText)));
}

TEST_F(SessionRecoveryTest, ATurnAfterATranscriptWriteFailedIsAccepted) {
  const std::string id = SessionForAChild();
  server_.Enqueue(ToolCallReply("call_ask", "AskUserQuestion", Question()));
  server_.Enqueue(TextReply({"noted"}));
  server_.Enqueue(TextReply({"after the full disk"}));
  const pid_t child = StartChild("full_disk", id);
  ASSERT_GT(child, 0);
  ASSERT_EQ(WaitForChild(child), 0) << ChildOutput();

  ASSERT_EQ(server_.request_count(), 3u) << ChildOutput();
  const std::vector<RecordedRequest> requests = server_.Requests();
  EXPECT_EQ(ToolResultText(requests[1], "call_ask"), "Regional court, please") << "within the turn it was known";
  EXPECT_EQ(RefusalOf(requests[2]), "");
  EXPECT_EQ(ToolResultText(requests[2], "call_ask"), kInterruptedText);
}

// The child's half of the two scenarios above.
TEST(SessionRecoveryChild, DISABLED_RunsTheScenario) {
  const char* scenario = std::getenv(kScenarioVariable);
  if (scenario == nullptr) GTEST_SKIP() << "run by SessionRecoveryTest only";
  const std::filesystem::path dir = std::getenv("BORVIK_RECOVERY_DIR");
  const std::string session_id = std::getenv("BORVIK_RECOVERY_SESSION");
  borvik_context* ctx = api().borvik_init("test-engine", (dir / "base").c_str(), (dir / "work").c_str(),
                                          (dir / "db" / "e.db").c_str());
  ASSERT_NE(ctx, nullptr);
  ASSERT_EQ(api().borvik_set_model_config(ctx, ModelConfig(std::getenv("BORVIK_RECOVERY_URL")).c_str()), BORVIK_OK);
  CallbackSink sink(ctx);
  ASSERT_EQ(api().borvik_set_event_handler(ctx, &CallbackSink::Handle, &sink), BORVIK_OK);
  auto process = [&](const std::string& message) {
    borvik_agent_response_t response{};
    Turn turn;
    turn.status = api().borvik_session_process_message(ctx, session_id.c_str(), message.c_str(), kModel, nullptr,
                                                       nullptr, &response);
    if (turn.status == BORVIK_OK) {
      turn.content = Take(response.content);
      Take(response.session_id);
      Take(response.stop_reason);
    }
    return turn;
  };

  if (std::string(scenario) == "killed") {
    process("read and ask");  // the parent kills this process while the question waits
    ADD_FAILURE() << "the turn ended";
    return;
  }

  // "full_disk": the transcript may not grow from the moment the question is asked, so the answer's result (and
  // everything after it in the turn) cannot be stored, as on a full disk.
  const std::filesystem::path transcript = dir / "base" / "projects" / "work" / (session_id + ".jsonl");
  ::signal(SIGXFSZ, SIG_IGN);
  Turn first;
  std::thread worker([&] { first = process("ask me"); });
  const bool asked = !sink.WaitFor({{"type", "tool_call"}, {"call_id", "call_ask"}, {"wait_reason", "user_input"}})
                          .is_null();
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  const rlimit full{static_cast<rlim_t>(std::filesystem::file_size(transcript)), limit.rlim_max};
  ::setrlimit(RLIMIT_FSIZE, &full);
  if (asked) {
    EXPECT_EQ(api().borvik_session_set_tool_user_response(ctx, session_id.c_str(), "call_ask", "Regional court, please"),
              BORVIK_OK);
  } else {
    api().borvik_session_stop(ctx, session_id.c_str());  // so that the turn ends and the failure is reported
  }
  worker.join();
  ::setrlimit(RLIMIT_FSIZE, &limit);
  ASSERT_TRUE(asked);
  EXPECT_EQ(first.content, "noted");
  EXPECT_EQ(TempDir::ReadFile(transcript).find("Regional court"), std::string::npos) << "the result was not stored";

  const Turn second = process("go on");
  EXPECT_EQ(second.status, BORVIK_OK);
  EXPECT_EQ(second.content, "after the full disk");
  EXPECT_EQ(api().borvik_free(ctx), BORVIK_OK);
}

// ---- statuses after stops ----------------------------------------------------------------------------------

TEST_F(SessionRecoveryTest, AStoppedTurnEndsTerminated) {
  InitWithModel();
  const std::string id = NewSession(dir_ / "work");
  CallbackSink sink(ctx_);
  ASSERT_EQ(api().borvik_set_event_handler(ctx_, &CallbackSink::Handle, &sink), BORVIK_OK);
  server_.Enqueue(ToolCallReply("call_ask", "AskUserQuestion", Question()));
  Turn turn;
  std::thread worker([&] { turn = Process(id, "ask me"); });
  ASSERT_FALSE(sink.WaitFor({{"type", "tool_call"}, {"wait_reason", "user_input"}}).is_null());
  EXPECT_EQ(api().borvik_session_stop(ctx_, id.c_str()), BORVIK_OK);
  worker.join();
  ASSERT_EQ(turn.status, BORVIK_OK);
  EXPECT_EQ(sink.events().back().parsed.value("reason", ""), "aborted");
  EXPECT_EQ(StatusOf(id), "terminated") << "the end of the stopped turn does not overwrite the stop";

  server_.Enqueue(TextReply({"again"}));
  EXPECT_EQ(Process(id, "again").content, "again");
  EXPECT_EQ(StatusOf(id), "completed") << "the next turn sets its own status";
}

// What the application does at every clean exit: stop all, then free. Only the turn that was running is marked;
// the idle sessions keep the status and time of their last turn, also in the listing of the next start.
TEST_F(SessionRecoveryTest, StopsLeaveIdleSessionsTheirStatusAndTime) {
  InitWithModel();
  CallbackSink sink(ctx_);
  ASSERT_EQ(api().borvik_set_event_handler(ctx_, &CallbackSink::Handle, &sink), BORVIK_OK);
  const std::string done = NewSession(dir_ / "work");
  const std::string never_run = NewSession(dir_ / "work");
  const std::string asking = NewSession(dir_ / "work");
  server_.Enqueue(TextReply({"answered"}));
  ASSERT_EQ(Process(done, "hello").content, "answered");
  server_.Enqueue(ToolCallReply("call_ask", "AskUserQuestion", Question()));
  Turn asked;
  std::thread worker([&] { asked = Process(asking, "ask me"); });
  ASSERT_FALSE(sink.WaitFor({{"type", "tool_call"}, {"wait_reason", "user_input"}}).is_null());

  auto listing = [&] {
    char* text = nullptr;
    EXPECT_EQ(api().borvik_session_list(ctx_, &text), BORVIK_OK);
    const json listed = json::parse(Take(text));
    std::map<std::string, std::pair<std::string, int64_t>> found;
    for (const json& session : listed["sessions"]) {
      found[session["sessionId"]] = {session["status"], session["updatedAt"]};
    }
    return found;
  };
  const auto before = listing();
  EXPECT_EQ(api().borvik_session_stop_all(ctx_), BORVIK_OK);
  worker.join();
  EXPECT_EQ(api().borvik_session_stop(ctx_, done.c_str()), BORVIK_OK);
  EXPECT_EQ(api().borvik_session_stop(ctx_, never_run.c_str()), BORVIK_OK);

  const auto after = listing();
  EXPECT_EQ(after.at(asking).first, "terminated") << "the running turn was stopped";
  for (const auto& [id, status] : {std::pair{done, "completed"}, std::pair{never_run, "pending"}}) {
    EXPECT_EQ(after.at(id).first, status) << id;
    EXPECT_EQ(after.at(id).second, before.at(id).second) << id << ": the time of its last change stays";
  }
  ASSERT_EQ(api().borvik_free(std::exchange(ctx_, nullptr)), BORVIK_OK);
  ctx_ = Init();
  ASSERT_NE(ctx_, nullptr);
  const auto restarted = listing();
  for (const std::string& id : {done, never_run}) EXPECT_EQ(restarted.at(id), before.at(id)) << id;
}

TEST_F(SessionRecoveryTest, StopAllRaisesEveryFlagAtOnceAndEachRunEndsTerminated) {
  InitWithModel();
  CallbackSink sink(ctx_);
  ASSERT_EQ(api().borvik_set_event_handler(ctx_, &CallbackSink::Handle, &sink), BORVIK_OK);
  constexpr int kTurns = 24;
  std::vector<std::string> ids;
  for (int i = 0; i < kTurns; ++i) {
    ids.push_back(NewSession(dir_ / ("w" + std::to_string(i))));
    server_.Enqueue(ToolCallReply("call_q" + std::to_string(i), "AskUserQuestion", Question()));
  }
  // What one status write costs on this disk: a rename is one such write.
  auto one_write = std::chrono::steady_clock::duration::max();
  for (int i = 0; i < 3; ++i) {
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(api().borvik_session_rename(ctx_, ids[0].c_str(), "renamed"), BORVIK_OK);
    one_write = std::min(one_write, std::chrono::steady_clock::now() - started);
  }

  std::vector<Turn> turns(kTurns);
  std::vector<std::thread> workers;
  for (int i = 0; i < kTurns; ++i) workers.emplace_back([&, i] { turns[i] = Process(ids[i], "ask me"); });
  ASSERT_TRUE(WaitUntil([&] {
    int waiting = 0;
    for (const ReceivedEvent& event : sink.events()) waiting += event.parsed.value("wait_reason", "") == "user_input";
    return waiting == kTurns;
  }));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(api().borvik_session_stop_all(ctx_), BORVIK_OK);
  const auto took = std::chrono::steady_clock::now() - started;
  for (std::thread& worker : workers) worker.join();

  // One write per session would take kTurns writes; the flags go up first and the statuses follow together.
  EXPECT_LT(took, std::max<std::chrono::steady_clock::duration>(8 * one_write, std::chrono::milliseconds(150)))
      << "one write takes " << std::chrono::duration_cast<std::chrono::microseconds>(one_write).count() << " us";
  for (int i = 0; i < kTurns; ++i) {
    EXPECT_EQ(turns[i].status, BORVIK_OK);
    EXPECT_EQ(StatusOf(ids[i]), "terminated") << i;
  }
}

}  // namespace
