// JSON nested far deeper than any real document, arriving through each door of the engine: the host's own
// arguments, the model's stream and tool-call arguments, an MCP service's answer and a stored transcript line.
// Each is refused the way invalid JSON is at that door; the process lives and the turn goes on.
#include <filesystem>
#include <fstream>
#include <string>

#include "capi/c_api_test_host.h"
#include "testing/deep_json.h"

namespace {

using namespace borvik::capi_test;
using borvik::testing::DeepJsonArray;
using borvik::testing::DeepJsonObject;
using borvik::testing::kHostileDepth;
using ::testing::HasSubstr;

// The part of the parser's message that several doors share. What stands before it differs by
// door, so the tests either add their own prefix or search for this fragment alone.
constexpr char kTooDeep[] = "document nested deeper than 256 levels";

// Each document is small and ordinary except for one deeply nested value, so nothing but the depth
// can cause the refusal. The final listing checks that the refused manifest left no plugin behind.
TEST_F(CApiTest, DeeplyNestedHostDocumentsAreRefusedAsInvalidJson) {
  ctx_ = Init();
  ASSERT_NE(ctx_, nullptr);
  const std::string deep = DeepJsonObject(kHostileDepth);
  struct Case {
    const char* name;
    // The three functions take different arguments, so each case wraps its call. The lambdas
    // capture the document strings by reference, which is why those strings are declared before
    // the table and outlive it.
    std::function<int32_t()> call;
    int32_t expected;
    std::string log;
  };
  const std::string provider = R"({"id":"p","extra":)" + deep + "}";
  const std::string service = R"({"name":"s","url":"http://127.0.0.1:9/mcp","x":)" + deep + "}";
  // The nested value sits inside the server entry, so three braces close the document: the entry,
  // mcpServers and the manifest.
  const std::string plugin = R"({"name":"p","mcpServers":{"s":{"command":"x","y":)" + deep + "}}}";
  // The provider call reports BORVIK_INVALID_CONFIG and the other two BORVIK_INVALID_ARGUMENT. The
  // manifest case matches only the prefix and leaves the wording that follows open.
  const Case cases[] = {
      {"provider configuration", [&] { return api().borvik_set_model_config(ctx_, provider.c_str()); },
       BORVIK_INVALID_CONFIG, std::string("SDK Error: [json.exception.parse_error.101] parse error: ") + kTooDeep},
      {"MCP service description", [&] { return api().borvik_mcp_register_service(ctx_, service.c_str()); },
       BORVIK_INVALID_ARGUMENT, std::string("SDK Error: Invalid JSON in MCP service config: ") +
                                    "[json.exception.parse_error.101] parse error: " + kTooDeep},
      {"plugin manifest", [&] { return api().borvik_plugin_add(ctx_, plugin.c_str(), nullptr); },
       BORVIK_INVALID_ARGUMENT, "Manifest parse error for (inline): "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t status = 99;
    const std::string err = StderrOf([&] { status = c.call(); });
    EXPECT_EQ(status, c.expected);
    EXPECT_THAT(err, HasSubstr(c.log));
  }
  char* out = nullptr;
  ASSERT_EQ(api().borvik_plugins_list(ctx_, &out), BORVIK_OK);
  EXPECT_EQ(Take(out), R"({"count":0,"plugins":[]})");
}

// One streamed reply carries a nested event, plain text and a tool call with nested arguments. The
// event is dropped, the text is kept, and the tool call is answered with an error that the model
// sees in the next request.
TEST_F(CApiTest, DeeplyNestedModelOutputFailsOnlyWhatItCarried) {
  InitWithModel();
  const std::string id = NewSession(dir_ / "work");
  const std::string deep = DeepJsonObject(kHostileDepth);
  server_.Enqueue(std::move(FakeReply::Stream()
                                .Event(R"({"choices":[{"delta":{"content":"lost","x":)" + deep + "}}]}")
                                .Event(ChatChunkJson::Text("kept "))
                                .Event(ChatChunkJson::ToolCall(0, "call_deep", "Write", deep))
                                .Event(ChatChunkJson::Finish("tool_calls"))
                                .Done()));
  // Answers the second request, the one that carries the tool error back to the model.
  server_.Enqueue(TextReply({"still here"}));

  const Turn turn = Process(id, "write it");
  ASSERT_EQ(turn.status, BORVIK_OK);
  EXPECT_EQ(turn.content, "still here");
  ASSERT_EQ(server_.request_count(), 2u);
  const RecordedRequest second = server_.Requests()[1];
  EXPECT_EQ(ToolResultText(second, "call_deep"), "Error: Failed to parse streamed tool call arguments as JSON");
  EXPECT_THAT(second.body, HasSubstr("kept "));
  // The nested event also held ordinary text. Finding it here would mean that a rejected event had
  // been used in part.
  EXPECT_THAT(second.body, ::testing::Not(HasSubstr("lost")));

  char* out = nullptr;
  ASSERT_EQ(api().borvik_session_get_history(ctx_, id.c_str(), 0, &out), BORVIK_OK);
  EXPECT_THAT(Take(out), HasSubstr("still here"));
}

TEST_F(CApiTest, AMessageWhoseBlockListIsTooDeepIsTakenAsText) {
  InitWithModel();
  // Room for the long text, so that the turn is one plain model call.
  const json config{{"provider", "openai"},
                    {"baseUrl", server_.BaseUrl()},
                    {"models", json::array({{{"id", "m1"}, {"contextWindow", 100000000}}})}};
  ASSERT_EQ(api().borvik_set_model_config(ctx_, config.dump().c_str()), BORVIK_OK);
  const std::string id = NewSession(dir_ / "work");
  server_.Enqueue(TextReply({"read as text"}));
  // With less depth this would be a valid list holding one text block, "A". The check at the end
  // looks for the whole message, brackets included, to tell the text reading from the block
  // reading.
  const std::string message = R"([{"type":"text","text":"A","x":)" + DeepJsonArray(kHostileDepth) + "}]";

  const Turn turn = Process(id, message);
  ASSERT_EQ(turn.status, BORVIK_OK);
  EXPECT_EQ(turn.content, "read as text");
  ASSERT_EQ(server_.request_count(), 1u);
  EXPECT_THAT(UserTexts(server_.Requests()[0]), HasSubstr("<user_query>" + message + "</user_query>"));
}

// The first tool call gets the nested answer and the second a normal one from the same service.
// This shows that the failure stays with its call and leaves the service usable.
TEST_F(CApiTest, ADeeplyNestedMcpAnswerFailsThatToolCallOnly) {
  InitWithModel();
  FakeChatServer mcp;
  EnqueueMcpDiscovery(mcp, json::array({{{"name", "look"}, {"inputSchema", {{"type", "object"}}}}}));
  const json service{{"name", "ledger"}, {"url", mcp.Url() + "/rpc"}, {"timeout", 5}};
  // This succeeds even when discovery fails, so it does not prove that the tool was found; the
  // tool calls below do. The discovery replies have to be queued first because the handshake runs
  // inside this call.
  ASSERT_EQ(api().borvik_mcp_register_service(ctx_, service.dump().c_str()), BORVIK_OK);
  // Written by hand because the nested value is inserted as text. It carries an id because
  // JSON-RPC pairs an answer with its request by id.
  mcp.Enqueue(FakeReply::Json(200, R"({"jsonrpc":"2.0","id":3,"result":)" + DeepJsonObject(kHostileDepth) + "}"));
  mcp.Enqueue(McpResult(McpTextContent("fine")));
  const std::string id = NewSession(dir_ / "work");
  // The tool's name joins the service name and the listed tool name: ledger and look become
  // mcp__ledger__look.
  server_.Enqueue(ToolCallReply("c_deep", "mcp__ledger__look", json::object()));
  server_.Enqueue(ToolCallReply("c_fine", "mcp__ledger__look", json::object()));
  server_.Enqueue(TextReply({"done"}));

  const Turn turn = Process(id, "look twice");
  ASSERT_EQ(turn.status, BORVIK_OK);
  EXPECT_EQ(turn.content, "done");
  ASSERT_EQ(server_.request_count(), 3u);
  // A tool's result travels in the request after the one that asked for it: the first call's
  // result is in request 1, the second's in request 2.
  EXPECT_THAT(ToolResultText(server_.Requests()[1], "c_deep"), HasSubstr(kTooDeep));
  EXPECT_EQ(ToolResultText(server_.Requests()[2], "c_fine"), McpTextContent("fine").dump());
}

TEST_F(CApiTest, ADeeplyNestedStoredLineIsLeftOutOfTheHistory) {
  InitWithModel();
  const std::string id = NewSession(dir_ / "work");
  server_.Enqueue(TextReply({"first answer"}));
  // The turn has to be complete before the line is planted, since it is what puts a transcript on
  // disk to append to.
  ASSERT_EQ(Process(id, "hello").status, BORVIK_OK);
  const std::filesystem::path transcript = base() / "projects" / "work" / (id + ".jsonl");
  ASSERT_TRUE(std::filesystem::exists(transcript));
  {
    // Append mode keeps the lines already stored, and the enclosing block closes the stream, so
    // the text is on disk before the history is read. The planted line ends in a newline to keep
    // later entries on lines of their own.
    std::ofstream out(transcript, std::ios::app | std::ios::binary);
    out << R"({"type":"assistant","uuid":"planted","message":{"role":"assistant","content":[)"
        << R"({"type":"tool_use","id":"t","name":"W","input":)" << DeepJsonObject(kHostileDepth) << "}]}}\n";
  }

  char* out = nullptr;
  ASSERT_EQ(api().borvik_session_get_history(ctx_, id.c_str(), 0, &out), BORVIK_OK);
  const std::string history = Take(out);
  EXPECT_THAT(history, HasSubstr("first answer"));
  EXPECT_THAT(history, ::testing::Not(HasSubstr("planted")));
  // The next turn reads the same transcript and goes on without the line.
  server_.Enqueue(TextReply({"second answer"}));
  const Turn turn = Process(id, "again");
  ASSERT_EQ(turn.status, BORVIK_OK);
  EXPECT_EQ(turn.content, "second answer");
}

}  // namespace
