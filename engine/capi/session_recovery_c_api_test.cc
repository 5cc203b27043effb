// How sessions come through stops, a killed process and transcript writes that fail, driven through the C
// interface as the application drives it. The crash and the full disk happen in a child process: this test binary
// run again for one disabled test, which the parent starts with the scenario in its environment.
#include "borvik.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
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

  // The status the sessions table holds, read from the file as another reader of the database would.
  std::string StoredStatusOf(const std::string& id) const {
    sqlite3* handle = nullptr;
    std::string status = "<no row>";
    if (sqlite3_open_v2((dir_ / "db" / "e.db").c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* statement = nullptr;
      if (sqlite3_prepare_v2(handle, "SELECT status FROM sessions WHERE id = ?", -1, &statement, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(statement, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(statement) == SQLITE_ROW) {
          status = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        }
      }
      sqlite3_finalize(statement);
    }
    sqlite3_close(handle);
    return status;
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
  pid_t StartChild(const std::string& scenario, const std::string& session_id, size_t disk_case = 0) {
    const std::map<std::string, std::string> settings{
        {kScenarioVariable, scenario},
        {"BORVIK_RECOVERY_CASE", std::to_string(disk_case)},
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

// ---- stops racing turns -------------------------------------------------------------------------------------

// A user's stop meets the message just sent: the stop comes a little before, as or a little after the turn starts.
// Whichever comes first, once both calls have returned no session is "working", in the listing or in the table; a
// turn that the stop ended leaves "terminated", and one that answered leaves "completed" or, when the stop came
// as it ended, "terminated".
TEST_F(SessionRecoveryTest, StopsRacingTheStartOfTurnsLeaveNoSessionWorking) {
  InitWithModel();
  const std::string id = NewSession(dir_ / "work");
  constexpr int kRaces = 100;
  int left_working = 0;
  int ended_by_the_stop = 0;
  for (int race = 0; race < kRaces; ++race) {
    if (server_.pending_replies() == 0) server_.Enqueue(TextReply({"answered"}));
    std::atomic<int> ready{0};
    auto start_together = [&ready] {
      ready.fetch_add(1);
      while (ready.load() < 2) {
      }
    };
    Turn turn;
    std::thread sender([&] {
      start_together();
      turn = Process(id, "go");
    });
    start_together();
    // Spreads the stops over the first moments of the turn.
    std::atomic<int> spun{0};
    for (int spin = 0; spin < (race % 64) * 250; ++spin) spun.store(spin, std::memory_order_relaxed);
    const int32_t stopped =
        race % 3 == 2 ? api().borvik_session_stop_all(ctx_) : api().borvik_session_stop(ctx_, id.c_str());
    sender.join();
    ASSERT_EQ(stopped, BORVIK_OK);
    ASSERT_EQ(turn.status, BORVIK_OK);
    const std::string listed = StatusOf(id);
    const std::string stored = StoredStatusOf(id);
    if (listed == "working" || stored == "working") ++left_working;
    EXPECT_EQ(listed, stored) << "race " << race;
    if (turn.content.empty()) {
      ++ended_by_the_stop;
      EXPECT_EQ(listed, "terminated") << "race " << race;
    } else {
      EXPECT_EQ(turn.content, "answered") << "race " << race;
      EXPECT_THAT(listed, ::testing::AnyOf("completed", "terminated")) << "race " << race;
    }
  }
  std::cout << left_working << " of " << kRaces << " sessions left working; " << ended_by_the_stop
            << " turns ended by their stop\n";
  EXPECT_EQ(left_working, 0);
}

// ---- a full disk ------------------------------------------------------------------------------------------

constexpr size_t kRoomLeft = 1024 * 1024;          // what the disk can still take of a file, in the child
constexpr size_t kTooLarge = 2 * kRoomLeft;        // a line of this size does not fit
constexpr char kUnsavedText[] = "[Error: The conversation could not be saved: ";

// A turn one of whose transcript lines the disk has no room for, and the turns after it.
struct FullDiskCase {
  const char* name;
  size_t message_bytes;     // the user's message; 0 for a short one
  bool full_at_question;    // the transcript may not grow once the question waits; else kRoomLeft from the start
  std::function<std::vector<FakeReply>(const std::filesystem::path& work)> first_turn;  // the failed turn's replies
  size_t first_turn_requests;
};

const std::vector<FullDiskCase>& FullDiskCases() {
  static const std::vector<FullDiskCase> cases = {
      {"a tool call's line", 0, false,
       [](const std::filesystem::path& work) {
         std::vector<FakeReply> replies;
         replies.push_back(ToolCallReply(
             "call_write", "Write", {{"file_path", (work / "big.txt").string()}, {"content", Filler(kTooLarge)}}));
         return replies;
       },
       1},
      {"an answer's line", 0, false,
       [](const std::filesystem::path&) {
         std::vector<FakeReply> replies;
         replies.push_back(TextReply({Filler(kTooLarge)}));
         return replies;
       },
       1},
      {"the user's message", kTooLarge, false, [](const std::filesystem::path&) { return std::vector<FakeReply>{}; },
       0},
      {"a question's result", 0, true,
       [](const std::filesystem::path&) {
         std::vector<FakeReply> replies;
         replies.push_back(ToolCallReply("call_ask", "AskUserQuestion", Question()));
         return replies;
       },
       1},
  };
  return cases;
}

// The tool results of a history (as borvik_session_get_history gives it) whose call no earlier message made.
std::vector<std::string> UnpairedResults(const json& history) {
  std::vector<std::string> calls;
  std::vector<std::string> unpaired;
  for (const json& line : history) {
    const json content = line.contains("message") ? line["message"].value("content", json()) : json();
    if (!content.is_array()) continue;
    for (const json& block : content) {
      if (block.value("type", "") == "tool_use") calls.push_back(block.value("id", ""));
      const std::string answered = block.value("tool_use_id", "");
      if (block.value("type", "") == "tool_result" && std::find(calls.begin(), calls.end(), answered) == calls.end()) {
        unpaired.push_back(answered);
      }
    }
  }
  return unpaired;
}

// The failed turn runs in a child whose files may not grow past kRoomLeft, as on a disk with that much room left.
// It is told as a failure, not as the answer; the next turn runs when the room is back, and again after a
// restart; no request is one a model service would refuse, and no history shows a result without its call.
TEST_F(SessionRecoveryTest, ATurnWhoseLinesCannotBeStoredFailsAndTheNextTurnsWork) {
  for (size_t i = 0; i < FullDiskCases().size(); ++i) {
    const FullDiskCase& disk = FullDiskCases()[i];
    SCOPED_TRACE(disk.name);
    const size_t earlier_requests = server_.request_count();
    const std::string id = SessionForAChild();
    for (FakeReply& reply : disk.first_turn(dir_ / "work")) server_.Enqueue(std::move(reply));
    server_.Enqueue(TextReply({"after the full disk"}));
    server_.Enqueue(TextReply({"after the restart"}));
    const pid_t child = StartChild("full_disk", id, i);
    ASSERT_GT(child, 0);
    ASSERT_EQ(WaitForChild(child), 0) << ChildOutput();
    EXPECT_FALSE(std::filesystem::exists(dir_ / "work" / "big.txt")) << "a call whose line was lost did not run";

    InitWithModel();
    const Turn restarted = Process(id, "once more");
    EXPECT_EQ(restarted.content, "after the restart");
    EXPECT_FALSE(restarted.is_api_error);
    EXPECT_EQ(StatusOf(id), "completed");
    const std::vector<RecordedRequest> requests = server_.Requests();
    ASSERT_EQ(requests.size(), earlier_requests + disk.first_turn_requests + 2);
    for (size_t at = earlier_requests + disk.first_turn_requests; at < requests.size(); ++at) {
      EXPECT_EQ(RefusalOf(requests[at]), "") << "request " << at;
    }
    if (disk.full_at_question) {
      EXPECT_EQ(ToolResultText(requests.back(), "call_ask"), kInterruptedText);
    }
    char* history = nullptr;
    ASSERT_EQ(api().borvik_session_get_history(ctx_, id.c_str(), -1, &history), BORVIK_OK);
    EXPECT_THAT(UnpairedResults(json::parse(Take(history))), ::testing::IsEmpty());
    EXPECT_EQ(api().borvik_free(std::exchange(ctx_, nullptr)), BORVIK_OK);
  }
}

// The child's half of the scenarios above.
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
      turn.is_api_error = response.is_api_error;
    }
    return turn;
  };

  if (std::string(scenario) == "killed") {
    process("read and ask");  // the parent kills this process while the question waits
    ADD_FAILURE() << "the turn ended";
    return;
  }

  // "full_disk": no file may grow past a size, so a line longer than the room left, or (once the question waits)
  // any line, cannot be stored, as on a full disk.
  const FullDiskCase& disk = FullDiskCases().at(std::stoul(std::getenv("BORVIK_RECOVERY_CASE")));
  const std::filesystem::path transcript = dir / "base" / "projects" / "work" / (session_id + ".jsonl");
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  auto fill_disk = [&](size_t room) {
    const rlimit full{static_cast<rlim_t>(room), limit.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &full);
  };
  Turn first;
  if (disk.full_at_question) {
    std::thread worker([&] { first = process("ask me"); });
    const bool asked =
        !sink.WaitFor({{"type", "tool_call"}, {"call_id", "call_ask"}, {"wait_reason", "user_input"}}).is_null();
    fill_disk(std::filesystem::file_size(transcript));
    if (asked) {
      EXPECT_EQ(
          api().borvik_session_set_tool_user_response(ctx, session_id.c_str(), "call_ask", "Regional court, please"),
          BORVIK_OK);
    } else {
      api().borvik_session_stop(ctx, session_id.c_str());  // so that the turn ends and the failure is reported
    }
    worker.join();
    EXPECT_TRUE(asked);
  } else {
    fill_disk(kRoomLeft);
    first = process(disk.message_bytes > 0 ? Filler(disk.message_bytes) : "go");
  }
  ::setrlimit(RLIMIT_FSIZE, &limit);
  EXPECT_EQ(first.status, BORVIK_OK);
  EXPECT_TRUE(first.is_api_error);
  EXPECT_THAT(first.content, StartsWith(kUnsavedText));
  EXPECT_THAT(first.content, HasSubstr("File too large"));
  EXPECT_EQ(TempDir::ReadFile(transcript).find("Regional court"), std::string::npos) << "the result was not stored";
  if (disk.first_turn_requests > 0) {
    EXPECT_THAT(sink.events().back().parsed.value("error", ""), StartsWith(kUnsavedText)) << "the turn's last event";
  }
  // The session's status is what became of its turn, also when the disk had no room for it in the table either.
  char* listed = nullptr;
  ASSERT_EQ(api().borvik_session_list(ctx, &listed), BORVIK_OK);
  const json sessions = json::parse(Take(listed))["sessions"];
  bool listed_failed = false;
  for (const json& session : sessions) {
    if (session["sessionId"] == session_id) listed_failed = session.value("status", "") == "failed";
  }
  EXPECT_TRUE(listed_failed);

  const Turn second = process("go on");
  EXPECT_EQ(second.status, BORVIK_OK);
  EXPECT_EQ(second.content, "after the full disk");
  EXPECT_FALSE(second.is_api_error);
  EXPECT_EQ(api().borvik_free(ctx), BORVIK_OK);
}

// ---- histories with a gap ------------------------------------------------------------------------------------

json UserLine(const std::string& uuid, const std::string& text) {
  return {{"type", "user"},
          {"uuid", uuid},
          {"message", {{"role", "user"}, {"content", json::array({{{"type", "text"}, {"text", text}}})}}}};
}

json AnswerLine(const std::string& uuid, const std::string& text) {
  return {{"type", "assistant"},
          {"uuid", uuid},
          {"message", {{"role", "assistant"}, {"content", json::array({{{"type", "text"}, {"text", text}}})}}}};
}

json CallLine(const std::string& uuid, const std::vector<std::string>& call_ids) {
  json content = json::array();
  for (const std::string& call : call_ids) {
    content.push_back({{"type", "tool_use"}, {"id", call}, {"name", "Glob"}, {"input", {{"pattern", "*"}}}});
  }
  return {{"type", "assistant"}, {"uuid", uuid}, {"message", {{"role", "assistant"}, {"content", content}}}};
}

json ResultLine(const std::string& uuid, const std::string& call_id) {
  return {{"type", "user"},
          {"uuid", uuid},
          {"message",
           {{"role", "user"},
            {"content", json::array({{{"type", "tool_result"}, {"tool_use_id", call_id}, {"content", "found " + call_id}}})}}}};
}

// A transcript that lost a line: what goes to the model and what the user is shown are mended, wherever the gap is;
// the transcript itself stays as it was written.
TEST_F(SessionRecoveryTest, AHistoryWithAGapIsSentAndShownWhole) {
  using Result = std::pair<std::string, std::string>;
  struct Case {
    const char* name;
    std::vector<json> lines;
    std::vector<Result> sent_results;   // the tool messages of the next request
    std::vector<std::string> shown;     // the uuids the history shows of the lines above
  };
  const std::vector<Case> cases = {
      {"a result at the start",
       {ResultLine("r0", "c0"), UserLine("u1", "q"), AnswerLine("a1", "a")},
       {},
       {"u1", "a1"}},
      {"a result after a question",
       {UserLine("u1", "q"), ResultLine("r1", "c1"), AnswerLine("a1", "a")},
       {},
       {"u1", "a1"}},
      {"a result after an answer",
       {UserLine("u1", "q"), AnswerLine("a1", "a"), ResultLine("r1", "c1"), UserLine("u2", "q2"), AnswerLine("a2", "b")},
       {},
       {"u1", "a1", "u2", "a2"}},
      {"a result for another call",
       {UserLine("u1", "q"), CallLine("a1", {"c1"}), ResultLine("r1", "c1"), ResultLine("r2", "c9"),
        AnswerLine("a2", "a")},
       {{"c1", "found c1"}},
       {"u1", "a1", "r1", "a2"}},
      {"a call without its result",
       {UserLine("u1", "q"), CallLine("a1", {"c1", "c2"}), ResultLine("r1", "c1"), AnswerLine("a2", "a")},
       {{"c1", "found c1"}, {"c2", kInterruptedText}},
       {"u1", "a1", "r1", "a2"}},
  };
  InitWithModel();
  for (const Case& gap : cases) {
    SCOPED_TRACE(gap.name);
    const std::string id = NewSession(dir_ / "work");
    std::string written;
    for (const json& line : gap.lines) written += line.dump() + "\n";
    dir_.WriteFile(TranscriptOf(id).lexically_relative(dir_.path()), written);
    const size_t earlier_requests = server_.request_count();
    server_.Enqueue(TextReply({"fine"}));

    const Turn turn = Process(id, "go on");
    EXPECT_EQ(turn.content, "fine");
    ASSERT_EQ(server_.request_count(), earlier_requests + 1);
    const RecordedRequest request = server_.Requests().back();
    EXPECT_EQ(RefusalOf(request), "");
    EXPECT_EQ(ToolMessages(request), gap.sent_results);

    char* text = nullptr;
    ASSERT_EQ(api().borvik_session_get_history(ctx_, id.c_str(), -1, &text), BORVIK_OK);
    const json history = json::parse(Take(text));
    std::vector<std::string> shown;
    for (size_t i = 0; i + 2 < history.size(); ++i) shown.push_back(history[i].value("uuid", ""));  // less the turn
    EXPECT_EQ(shown, gap.shown);
    EXPECT_THAT(UnpairedResults(history), ::testing::IsEmpty());
    EXPECT_THAT(TempDir::ReadFile(TranscriptOf(id)), StartsWith(written)) << "the transcript is only appended to";
  }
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
