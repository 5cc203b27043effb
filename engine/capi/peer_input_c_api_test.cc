// What peers send, at sizes and with bytes no honest peer uses, through the C interface: a model service's line
// that never ends, tool names the model made up, and ids a caller passes that name nothing. Each costs time
// linear in its size and a short log line, and none writes raw control characters into the log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "capi/c_api_test_host.h"
#include "testing/linear_read_time.h"

namespace {

using namespace borvik::capi_test;
using ::testing::HasSubstr;

TEST_F(CApiTest, AStreamedLineThatNeverEndsIsReadInTimeLinearInItsLength) {
  InitWithModel();
  const std::string id = NewSession(dir_ / "work");
  // 64 MB of one line that is no event, then the answer. libcurl hands the body over in blocks of 16 KiB;
  // searching the whole pending line again at each of them took some 4 s for this line, and more under a
  // sanitizer.
  const std::string line(64 * 1024 * 1024, 'x');
  server_.Enqueue(std::move(FakeReply::Stream()
                                .Write("data: " + line)
                                .Write("\n\n")
                                .Event(ChatChunkJson::Text("answered"))
                                .Event(ChatChunkJson::Finish("stop"))
                                .Done()));
  const auto start = std::chrono::steady_clock::now();
  const Turn turn = Process(id, "hello");
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(turn.status, BORVIK_OK);
  EXPECT_EQ(turn.content, "answered");
  EXPECT_EQ(server_.request_count(), 1u) << "read once, not tried again";
  // Besides the reading, the turn sends the bytes over a socket. The bound only guards against the worst: that
  // the reading is linear, with blocks small enough to tell, is the stream's own test.
  const auto plain = borvik::testing::PlainLinearReadTime(line, 16 * 1024);
  EXPECT_LT(took, 20 * plain + std::chrono::seconds(5))
      << "took " << took.count() / 1000000 << " ms, a plain reading " << plain.count() / 1000000 << " ms";
}

TEST_F(CApiTest, UnknownToolNamesAreEchoedCutShortWithTheirControlCharactersEscaped) {
  InitWithModel();
  const std::string id = NewSession(dir_ / "work");
  const std::string huge(1 << 20, 'T');
  server_.Enqueue(ToolCallsReply({{"call_forging", std::string("Read") + kForgingText, json::object()},
                                  {"call_huge", huge, json::object()}}));
  server_.Enqueue(TextReply({"done"}));
  Turn turn;
  const std::string log = StderrOf([&] { turn = Process(id, "go"); });
  ASSERT_EQ(turn.status, BORVIK_OK);
  ASSERT_EQ(server_.request_count(), 2u);

  const RecordedRequest next = server_.Requests()[1];
  EXPECT_EQ(ToolResultText(next, "call_forging"),
            "Error: Tool not found: Readx\\x1b[31m\\n[2024-01-01 00:00:00.000] [info] forged");
  // The refused name is kept in its short form, which every later request carries instead of the megabyte.
  const std::string kept = std::string(96, 'T') + "... (1048576 bytes)";
  EXPECT_EQ(ToolResultText(next, "call_huge"), "Error: Tool not found: " + kept);
  std::vector<std::string> called;
  for (const json& message : RequestMessages(next)) {
    for (const json& call : message.value("tool_calls", json::array())) called.push_back(call["function"]["name"]);
  }
  EXPECT_THAT(called, ::testing::Contains(kept));
  EXPECT_LT(next.body.size(), 128u * 1024u);
  EXPECT_THAT(log, HasSubstr("Tool not found: Readx\\x1b[31m\\n[2024-01-01"));
  ExpectOnlyShortHonestLines(log, 1024);
}

// A reply's tool-call indexes name its calls; they do not count them. A reply of more than a thousand calls runs
// them all and the model gets every result.
TEST_F(CApiTest, AReplyOfOverAThousandToolCallsRunsThemAll) {
  InitWithModel();
  const std::string id = NewSession(dir_ / "work");
  constexpr int kCalls = 1100;
  std::vector<ScriptedCall> calls;
  for (int i = 0; i < kCalls; ++i) {
    calls.push_back({"call_" + std::to_string(i), "Read",
                     json{{"file_path", (dir_ / "work" / ("missing" + std::to_string(i))).string()}}});
  }
  server_.Enqueue(ToolCallsReply(calls));
  server_.Enqueue(TextReply({"read them all"}));
  const Turn turn = Process(id, "read everything");
  ASSERT_EQ(turn.status, BORVIK_OK);
  EXPECT_EQ(turn.content, "read them all");
  EXPECT_FALSE(turn.is_api_error);
  ASSERT_EQ(server_.request_count(), 2u);
  const RecordedRequest next = server_.Requests()[1];
  for (int i : {0, 1023, 1024, kCalls - 1}) {
    EXPECT_THAT(ToolResultText(next, "call_" + std::to_string(i)), HasSubstr("File not found")) << i;
  }
  int results = 0;
  for (const json& message : RequestMessages(next)) results += message.value("role", "") == "tool";
  EXPECT_EQ(results, kCalls);
}

// More calls than one reply may carry (10,000) fail the turn with a text that says so. The calls here never became
// complete, so none of them ran.
TEST_F(CApiTest, AReplyOfMoreToolCallsThanOneReplyMayCarryIsRefusedWithWhatHappened) {
  InitWithModel();
  const std::string id = NewSession(dir_ / "work");
  CallbackSink sink(ctx_);
  ASSERT_EQ(api().borvik_set_event_handler(ctx_, &CallbackSink::Handle, &sink), BORVIK_OK);
  FakeReply reply = FakeReply::Stream();
  for (int i = 0; i <= 10000; ++i) {
    reply.Event(ChatChunkJson::ToolCall(i, "call_" + std::to_string(i), "Read", R"({"file_path":)"));
  }
  server_.Enqueue(std::move(reply.Event(ChatChunkJson::Finish("tool_calls")).Done()));
  const Turn turn = Process(id, "do everything");
  ASSERT_EQ(turn.status, BORVIK_OK);
  EXPECT_TRUE(turn.is_api_error);
  EXPECT_THAT(turn.content, HasSubstr("too many tool calls in one reply (more than 10000)"));
  EXPECT_EQ(server_.request_count(), 1u);
  const json end = sink.WaitForEvent("agent.stream_event", {{"type", "message_end"}});
  EXPECT_THAT(end.value("error", ""), HasSubstr("too many tool calls in one reply (more than 10000)"));
  for (const ReceivedEvent& event : sink.events()) {
    EXPECT_NE(event.parsed.value("type", ""), "tool_call") << "no call was taken";
  }
}

// A reply refused for its number of calls or its size is refused whole, as one too large in its text is: none of its
// calls runs, the transcript keeps the user's message and the line that says the reply was stopped, and the next
// turn asks the model with a short history and gets its answer.
TEST_F(CApiTest, ARefusedReplyStoresNoneOfItsCallsAndTheNextTurnWorks) {
  const std::filesystem::path work = dir_ / "work";
  const auto command = [&](int i, size_t padding) {
    return json{{"command", "touch " + (work / ("ran-" + std::to_string(i))).string() + " #" + std::string(padding, 'p')}}
        .dump();
  };
  struct Case {
    const char* name;
    int calls;
    size_t padding;  // of each call's arguments
    const char* error;
  };
  const Case cases[] = {
      {"one call more than a reply may carry", 10001, 0, "too many tool calls in one reply (more than 10000)"},
  };
  InitWithModel();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = NewSession(work);
    FakeReply reply = FakeReply::Stream();
    for (int i = 0; i < c.calls; ++i) {
      reply.Event(ChatChunkJson::ToolCall(i, "call_" + std::to_string(i), "Bash", command(i, c.padding)));
    }
    server_.Enqueue(std::move(reply.Event(ChatChunkJson::Finish("tool_calls")).Done()));
    server_.Enqueue(TextReply({"carrying on"}));
    const size_t earlier_requests = server_.request_count();

    const Turn refused = Process(id, "do everything");
    ASSERT_EQ(refused.status, BORVIK_OK);
    EXPECT_TRUE(refused.is_api_error);
    EXPECT_THAT(refused.content, HasSubstr(c.error));
    const std::string transcript = TempDir::ReadFile(base() / "projects" / "work" / (id + ".jsonl"));
    std::vector<std::string> kept;  // the conversation's lines, the listings of what the model may use aside
    for (const std::string& line : Lines(transcript)) {
      const json parsed = json::parse(line);
      if (parsed.value("type", "") != "attachment") kept.push_back(parsed.value("type", ""));
    }
    EXPECT_EQ(kept, (std::vector<std::string>{"user", "assistant"})) << "the user's message and the error";
    EXPECT_THAT(transcript, Not(HasSubstr("call_0")));
    EXPECT_LT(transcript.size(), 16u * 1024u);
    for (int i : {0, 1, c.calls - 1}) {
      EXPECT_FALSE(std::filesystem::exists(work / ("ran-" + std::to_string(i)))) << i;
    }

    const Turn next = Process(id, "go on");
    ASSERT_EQ(next.status, BORVIK_OK);
    EXPECT_EQ(next.content, "carrying on");
    EXPECT_FALSE(next.is_api_error);
    ASSERT_EQ(server_.request_count(), earlier_requests + 2);
    const RecordedRequest asked = server_.Requests().back();
    EXPECT_LT(asked.body.size(), 64u * 1024u);
    EXPECT_THAT(asked.body, Not(HasSubstr("call_0")));
  }
}

// Names of skills, plugins and model providers that a caller passes are logged as the header says, cut after 128
// bytes and followed by their length, in "SDK Error" lines as in the others. They used to go out up to 4 KiB long.
TEST_F(CApiTest, SkillPluginAndProviderNamesAreLoggedCutShortWithTheirLength) {
  InitWithModel();
  const std::string huge(1 << 20, 'n');
  const std::string shown = std::string(128, 'n') + "... (1048576 bytes)";
  const char* name = huge.c_str();
  const std::string provider = json{{"provider", huge},
                                    {"baseUrl", server_.BaseUrl()},
                                    {"apiKey", "test-key"},
                                    {"models", json::array({json{{"id", "m1"}}})}}
                                   .dump();
  struct Case {
    const char* function;
    std::function<int32_t()> call;
    std::string logged;
  };
  const Case cases[] = {
      {"skill_add", [&] { return api().borvik_skill_add(ctx_, name); },
       "SDK Error: Failed to add skill directory: " + shown},
      {"skill_remove", [&] { return api().borvik_skill_remove(ctx_, name); },
       "SDK Error: Skill directory not registered: " + shown},
      {"skill_set_enabled", [&] { return api().borvik_skill_set_enabled(ctx_, name, 1); },
       "SDK Error: Skill not found or ambiguous: " + shown},
      {"plugin_remove", [&] { return api().borvik_plugin_remove(ctx_, name); }, "SDK Error: Plugin not found: " + shown},
      {"plugin_set_enabled", [&] { return api().borvik_plugin_set_enabled(ctx_, name, 1); },
       "SDK Error: Plugin not found: " + shown},
      {"plugin_set_skill_enabled", [&] { return api().borvik_plugin_set_skill_enabled(ctx_, name, name, 1); },
       "SDK Error: Plugin skill not found: " + shown + ":" + shown},
      {"plugin_set_mcp_server_enabled", [&] { return api().borvik_plugin_set_mcp_server_enabled(ctx_, name, name, 1); },
       "SDK Error: Plugin MCP server not found: " + shown + ":" + shown},
      {"set_model_config", [&] { return api().borvik_set_model_config(ctx_, provider.c_str()); },
       "Model provider updated: id=" + shown + ", models=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    const std::string log = StderrOf([&] { c.call(); });
    EXPECT_THAT(log, HasSubstr(c.logged));
    ExpectOnlyShortHonestLines(log, 1024);
  }
}

TEST_F(CApiTest, UnknownSessionAndJobIdsAreLoggedCutShortWithTheirLength) {
  ctx_ = Init();
  ASSERT_NE(ctx_, nullptr);
  const std::string huge = "sess-" + std::string(1 << 20, 'z');
  const std::string huge_shown = "sess-" + std::string(123, 'z') + "... (1048581 bytes)";
  for (const std::string& id : {huge, std::string("s") + kForgingText}) {
    SCOPED_TRACE(id.substr(0, 8));
    const char* text = id.c_str();
    std::vector<int32_t> statuses;
    const std::string log = StderrOf([&] {
      statuses.push_back(api().borvik_session_destroy(ctx_, text));
      statuses.push_back(api().borvik_session_rename(ctx_, text, "renamed"));
      char* history = nullptr;
      statuses.push_back(api().borvik_session_get_history(ctx_, text, 0, &history));
      borvik_agent_response_t response{};
      statuses.push_back(
          api().borvik_session_process_message(ctx_, text, "hi", kModel, nullptr, nullptr, &response));
      statuses.push_back(api().borvik_session_set_approval(ctx_, text, text, 0));
      statuses.push_back(api().borvik_session_set_tool_user_response(ctx_, text, text, "yes"));
      statuses.push_back(api().borvik_automation_remove(ctx_, text));
      statuses.push_back(
          api().borvik_automation_update(ctx_, text, nullptr, nullptr, nullptr, nullptr, nullptr, true));
    });
    for (const int32_t status : statuses) EXPECT_NE(status, BORVIK_OK);
    // Eight refusals, each one short line: the id itself used to be written whole in each.
    EXPECT_LT(log.size(), 16u * 1024u);
    ExpectOnlyShortHonestLines(log, 1024);
    if (id == huge) {
      EXPECT_THAT(log, HasSubstr("Session not found: " + huge_shown));
      EXPECT_THAT(log, HasSubstr("Automation job not found for removal via C API: " + huge_shown));
      EXPECT_THAT(log, HasSubstr("Automation job not found for update via C API: " + huge_shown));
    } else {
      EXPECT_THAT(log, HasSubstr("Session not found: sx\\x1b[31m\\n[2024-01-01 00:00:00.000] [info] forged"));
    }
  }
}

// Values the host pushes that are longer than any path (4095 bytes) or runtime version (128 bytes) can be: each is
// refused with one short log line and leaves what was in force, so no request carries it. A schedule that is no
// cron expression is taken, as documented, but logged cut short.
TEST_F(CApiTest, HostValuesLongerThanAPathOrVersionAreRefusedAndLoggedCutShort) {
  InitWithModel();
  const std::string id = NewSession(dir_ / "work");
  ASSERT_EQ(api().borvik_set_python_binary(ctx_, 0, "3.11.9", "/opt/py/bin/python3", "/opt/venv"), BORVIK_OK);
  ASSERT_EQ(api().borvik_set_node_binary(ctx_, 0, "20.11.1", "/opt/node/bin/node", "/opt/node-work"), BORVIK_OK);
  const std::string huge(4 << 20, 'v');
  const std::string longest_path = "/" + std::string(4094, 'p');
  const std::string longest_version(128, '9');
  const std::string too_long_path = longest_path + "p";
  const std::string too_long_version = longest_version + "9";
  struct Case {
    const char* name;
    std::function<int32_t()> call;
    const char* log;
  };
  const Case cases[] = {
      {"python version", [&] { return api().borvik_set_python_binary(ctx_, 0, huge.c_str(), nullptr, nullptr); },
       "Python version is too long: 4194304 bytes (at most 128)"},
      {"python version one byte over",
       [&] { return api().borvik_set_python_binary(ctx_, 1, too_long_version.c_str(), nullptr, nullptr); },
       "Python version is too long: 129 bytes (at most 128)"},
      {"python path", [&] { return api().borvik_set_python_binary(ctx_, 0, "3.12", huge.c_str(), nullptr); },
       "Python path is too long: 4194304 bytes (at most 4095)"},
      {"python venv one byte over",
       [&] { return api().borvik_set_python_binary(ctx_, 0, "3.12", nullptr, too_long_path.c_str()); },
       "Python virtual environment folder is too long: 4096 bytes (at most 4095)"},
      {"node version", [&] { return api().borvik_set_node_binary(ctx_, 0, huge.c_str(), nullptr, nullptr); },
       "Node.js version is too long: 4194304 bytes (at most 128)"},
      {"node path", [&] { return api().borvik_set_node_binary(ctx_, 1, nullptr, huge.c_str(), nullptr); },
       "Node.js path is too long: 4194304 bytes (at most 4095)"},
      {"node workspace", [&] { return api().borvik_set_node_binary(ctx_, 0, nullptr, nullptr, huge.c_str()); },
       "Node.js workspace folder is too long: 4194304 bytes (at most 4095)"},
      {"plugin folder",
       [&] { return api().borvik_plugin_add(ctx_, R"({"name":"far","version":"1.0.0"})", huge.c_str()); },
       "Plugin folder is too long: 4194304 bytes (at most 4095)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t status = 99;
    const std::string log = StderrOf([&] { status = c.call(); });
    EXPECT_EQ(status, BORVIK_INVALID_ARGUMENT);
    EXPECT_THAT(log, HasSubstr("SDK Error: " + std::string(c.log)));
    EXPECT_LT(log.size(), 1024u);
  }
  char* plugins = nullptr;
  ASSERT_EQ(api().borvik_plugins_list(ctx_, &plugins), BORVIK_OK);
  EXPECT_THAT(Take(plugins), Not(HasSubstr("far")));

  // The longest values that can be real are taken, their log lines cut short.
  const std::string taken = StderrOf([&] {
    EXPECT_EQ(api().borvik_set_python_binary(ctx_, 1, longest_version.c_str(), longest_path.c_str(), nullptr),
              BORVIK_OK);
    EXPECT_EQ(api().borvik_set_node_binary(ctx_, 1, longest_version.c_str(), nullptr, longest_path.c_str()),
              BORVIK_OK);
  });
  EXPECT_THAT(taken, HasSubstr("... (4095 bytes)"));
  ExpectOnlyShortHonestLines(taken, 1024);

  // A schedule that is no cron expression, as long as a schedule may be: kept with the job, logged cut short.
  const std::string schedule = "* * * * " + std::string(1024 - 8, 'x');
  char* job = nullptr;
  const std::string added = StderrOf([&] {
    EXPECT_EQ(api().borvik_automation_add(ctx_, "odd", schedule.c_str(), "run", kModel, (dir_ / "w").c_str(), &job),
              BORVIK_OK);
  });
  Take(job);
  EXPECT_THAT(added, HasSubstr("Invalid cron expression"));
  ExpectOnlyShortHonestLines(added, 1024);

  server_.Enqueue(TextReply({"fine"}));
  ASSERT_EQ(Process(id, "hi").content, "fine");
  const std::string prompt = SystemPromptOf(server_.Requests().back());
  EXPECT_THAT(prompt, HasSubstr("/opt/py/bin/python3")) << "the managed runtimes registered first stay in force";
  EXPECT_THAT(prompt, HasSubstr("/opt/node/bin/node"));
  EXPECT_LT(server_.Requests().back().body.size(), 256u * 1024u) << "no refused value reaches the request";
}

}  // namespace
