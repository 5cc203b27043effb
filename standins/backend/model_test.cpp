// The token call with its model list, and the chat endpoint: the echo model and the relay to an upstream.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <regex>

#include "standin_fixture.h"
#include "testing/fake_chat_server.h"

namespace dorvane::standin::testing {
namespace {

using borvik::testing::ChatChunkJson;
using borvik::testing::FakeChatServer;
using borvik::testing::FakeReply;

constexpr const char* kChatPath = "/lawyer/vellomir/v1/chat/completions";

// What Chat saw of one answer, kept both as pieces and as a whole so a test can check the content
// and how it arrived.
struct Stream {
  bool complete = false;  // the answer arrived whole
  int status = 0;
  std::string content_type;
  std::vector<std::string> chunks;  // as they arrived
  std::string body;
};

class ModelTest : public StandinTest {
 protected:
  // The header's login and the body's token are separate parameters so that a test can make them
  // disagree.
  Answer TokenCall(const std::string& login_token, const std::string& user_id, const std::string& body_token) {
    return Call("/vellomir/v1/auth/token",
                {{"userId", user_id}, {"auth_info", {{"token", body_token}}}, {"traceId", "0123456789abcdef"}}, true,
                login_token);
  }

  // Logs in and trades the login for a model token. The user id must be the one that belongs to
  // kPhone's login, or the call is refused.
  std::string ModelToken() {
    const std::string login = LogIn(kPhone);
    return TokenCall(login, "100001", login).json["data"]["authToken"];
  }

  // Posts to the chat endpoint and collects the answer as it comes in. `on_chunk` runs on the
  // calling thread during the transfer, after the chunk has been stored, so a test can react
  // before the answer is complete.
  Stream Chat(const std::string& token, const nlohmann::json& request,
              std::function<void(const std::string&)> on_chunk = nullptr) {
    httplib::Request http;
    http.method = "POST";
    http.path = kChatPath;
    http.body = DumpJson(request);
    http.set_header("Content-Type", "application/json");
    http.set_header("Host", host(true));
    if (!token.empty()) http.set_header("Authorization", "Bearer " + token);
    Stream stream;
    // Runs once the headers are in, before any body data, so status and type are known even when
    // the body later breaks off. Returning true lets the transfer go on.
    http.response_handler = [&](const httplib::Response& response) {
      stream.status = response.status;
      stream.content_type = response.get_header_value("Content-Type");
      return true;
    };
    http.content_receiver = [&](const char* data, size_t length, uint64_t, uint64_t) {
      stream.chunks.emplace_back(data, length);
      stream.body.append(data, length);
      if (on_chunk) on_chunk(stream.chunks.back());
      return true;
    };
    httplib::Client client("127.0.0.1", port_);
    // Ten seconds without data ends the request, so a stalled stream fails the test instead of
    // hanging it.
    client.set_read_timeout(10);
    // The result is false when the connection fails or breaks off in the middle of the body. The
    // chunks received until then stay in `stream`.
    stream.complete = static_cast<bool>(client.send(http));
    return stream;
  }

  // Splits a server-sent event body at its blank lines and parses the JSON of each event. `done`
  // tells whether the closing [DONE] came. The expectations in here also check the framing, so a
  // caller gets that for free.
  static std::vector<nlohmann::json> Events(const std::string& body, bool* done) {
    std::vector<nlohmann::json> events;
    *done = false;
    size_t start = 0;
    // Skips the two newlines that end an event. What is left after the last pair would be an
    // unfinished event, which the check below the loop catches.
    for (size_t end; (end = body.find("\n\n", start)) != std::string::npos; start = end + 2) {
      const std::string event = body.substr(start, end - start);
      EXPECT_EQ(event.rfind("data: ", 0), 0u) << event;
      EXPECT_FALSE(*done) << "an event after [DONE]";
      if (event == "data: [DONE]") {
        *done = true;
      } else {
        // Drops the six characters of "data: " and keeps the JSON.
        events.push_back(ParseJson(event.substr(6)).value());
      }
    }
    EXPECT_EQ(start, body.size()) << "a trailing partial event";
    return events;
  }
};

TEST_F(ModelTest, TheTokenCallListsTheModelsWithAnEmptyPublicKey) {
  const std::string login = LogIn(kPhone);
  const Answer answer = TokenCall(login, "100001", login);
  ASSERT_EQ(answer.json["code"], "10000") << answer.raw;
  EXPECT_TRUE(ParseJson(answer.raw).has_value()) << "the token call is not an encrypted path";
  const nlohmann::json& data = answer.json["data"];
  EXPECT_EQ(data["publicKey"], "");
  EXPECT_EQ(data["expireDuration"], "7200");
  // The lifetime is given as text in seconds, while the clock counts milliseconds, hence the
  // factor of 1000.
  EXPECT_EQ(data["expiredAt"], FormatLocalDateTime(kStartMs + 7200 * 1000));
  EXPECT_TRUE(
      std::regex_match(data["expiredAt"].get<std::string>(), std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")));
  // "sk-" and 48 hex digits make 51 characters.
  EXPECT_EQ(data["authToken"].get<std::string>().size(), 51u);
  ASSERT_EQ(data["modelList"].size(), 2u);
  EXPECT_EQ(data["modelList"][0]["modelId"], "dorvane-echo");
  EXPECT_EQ(data["modelList"][0]["supportedThinkingLevels"], nlohmann::json({"low", "medium", "high"}));
  EXPECT_EQ(data["modelList"][0]["defaultThinkingLevel"], "medium");
  EXPECT_FALSE(data["modelList"][1].contains("supportedThinkingLevels"));
  // The token is a credential, so the log must not show it.
  EXPECT_EQ(log_text().find(data["authToken"].get<std::string>()), std::string::npos);
}

// Three mismatches: a valid login in the body that is not the header's, a user id that is not the
// login's, and no header at all. The first two get a business code in the answer, the last one a
// plain 403.
TEST_F(ModelTest, TheTokenCallWantsTheSameLoginInHeaderAndBody) {
  const std::string login = LogIn(kPhone);
  const std::string other = LogIn("13900139000");
  EXPECT_EQ(TokenCall(login, "100001", other).json["code"], "40001");
  EXPECT_EQ(TokenCall(login, "100002", login).json["code"], "40001");
  EXPECT_EQ(TokenCall("", "100001", login).status, 403);
}

TEST_F(ModelTest, TheChatEndpointWantsAValidModelToken) {
  const std::string login = LogIn(kPhone);
  const nlohmann::json request = {{"model", "dorvane-echo"}, {"messages", {{{"role", "user"}, {"content", "hi"}}}}};
  EXPECT_EQ(Chat("", request).status, 401);
  EXPECT_EQ(Chat(login, request).status, 401);  // a login token is not a model token
  const std::string token = ModelToken();
  EXPECT_EQ(Chat(token, request).status, 200);
  EXPECT_EQ(TestGet("requests?path=" + std::string(kChatPath))["requests"].back()["auth"], "valid");
  // Moves the clock exactly to the expiry time. A token is valid only while now is before it, so
  // this very moment already counts as expired.
  clock_->Advance(7200 * 1000);
  const Stream expired = Chat(token, request);
  EXPECT_EQ(expired.status, 401);
  EXPECT_EQ(ParseJson(expired.body).value()["error"]["code"], "invalid_api_key");
}

TEST_F(ModelTest, TheEchoModelStreamsTheLastUserTextInDeltas) {
  const std::string token = ModelToken();
  // Sixteen characters, which is the number the usage check further down expects as completion
  // tokens.
  const std::string text = "请帮我审查这份租赁合同的违约条款";
  // The user content is a list of parts here, not a plain string, and a system message comes
  // before it. The echo must pick the text out of the part and leave the system message out.
  const Stream stream = Chat(token, {{"model", "dorvane-echo"},
                                     {"stream", true},
                                     {"stream_options", {{"include_usage", true}}},
                                     {"messages",
                                      {{{"role", "system"}, {"content", "be brief"}},
                                       {{"role", "user"}, {"content", {{{"type", "text"}, {"text", text}}}}}}}});
  ASSERT_TRUE(stream.complete);
  ASSERT_EQ(stream.status, 200);
  EXPECT_EQ(stream.content_type, "text/event-stream");
  bool done = false;
  const std::vector<nlohmann::json> events = Events(stream.body, &done);
  EXPECT_TRUE(done);
  std::string echoed;
  int deltas = 0;
  for (const nlohmann::json& event : events) {
    EXPECT_EQ(event["object"], "chat.completion.chunk");
    EXPECT_EQ(event["model"], "dorvane-echo");
    // An event may have no choices, as one that carries only usage does, so this is tested before
    // choices[0] is read.
    if (event["choices"].empty()) continue;
    const nlohmann::json& delta = event["choices"][0]["delta"];
    // Empty content is not counted, so `deltas` is the number of pieces that really carry text.
    if (delta.contains("content") && delta["content"] != "") {
      echoed += delta["content"].get<std::string>();
      ++deltas;
    }
  }
  EXPECT_EQ(echoed, text);
  // One delta with the whole text would also echo correctly, so the count shows that the text was
  // split.
  EXPECT_GE(deltas, 2);
  EXPECT_EQ(events[0]["choices"][0]["delta"]["role"], "assistant");
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2]["choices"][0]["finish_reason"], "stop");
  // Because include_usage was asked for, the usage event comes last and the finish reason sits one
  // event before it.
  const nlohmann::json& usage = events.back()["usage"];
  EXPECT_EQ(usage["completion_tokens"], 16);
  EXPECT_EQ(usage["total_tokens"], usage["prompt_tokens"].get<int>() + 16);
  EXPECT_GT(stream.chunks.size(), 1u);  // chunk by chunk, not one body
}

// Without "stream" the request gets a single JSON completion, with the text under "message" where
// a stream has "delta".
TEST_F(ModelTest, TheEchoModelAnswersWholeWhenNotStreaming) {
  const std::string token = ModelToken();
  const Stream answer =
      Chat(token, {{"model", "dorvane-echo-vision"}, {"messages", {{{"role", "user"}, {"content", "第二个模型"}}}}});
  ASSERT_EQ(answer.status, 200);
  const nlohmann::json completion = ParseJson(answer.body).value();
  EXPECT_EQ(completion["object"], "chat.completion");
  EXPECT_EQ(completion["choices"][0]["message"]["content"], "第二个模型");
  EXPECT_EQ(completion["choices"][0]["finish_reason"], "stop");
  // One token for each of the five characters, not for each UTF-8 byte.
  EXPECT_EQ(completion["usage"]["completion_tokens"], 5);

  EXPECT_EQ(Chat(token, {{"model", "gpt-unknown"}, {"messages", nlohmann::json::array()}}).status, 404);
  // Valid JSON, but an array where the endpoint wants an object.
  EXPECT_EQ(Chat(token, nlohmann::json::array()).status, 400);
}

class RelayTest : public ModelTest {
 protected:
  // Takes the place of the base SetUp instead of adding to it. `upstream_` is a member and so
  // already constructed here, which is why its address can go into the options.
  void SetUp() override {
    StandinOptions options;
    options.upstream_url = upstream_.BaseUrl();
    options.upstream_key = "upstream-secret";
    options.models = {ModelFromArgument("relay-model=中转模型")};
    StartServer(std::move(options));
  }

  FakeChatServer upstream_;
};

// Shows that the relay does not collect the answer before passing it on. The upstream holds its
// second event until the client has received the first, so a buffering relay could not get past
// that point.
TEST_F(RelayTest, PassesTheStreamThroughChunkByChunk) {
  const std::string token = ModelToken();
  // Atomic because the test thread sets it while it is inside Chat, and the fake upstream reads it
  // from another thread.
  std::atomic<bool> first_chunk_relayed = false;
  upstream_.Enqueue(FakeReply::Stream()
                        .Event(ChatChunkJson::Text("Hel"))
                        .WaitUntil([&] { return first_chunk_relayed.load(); })
                        .Event(ChatChunkJson::Text("lo"))
                        .Event(ChatChunkJson::Finish("stop"))
                        .Done());
  const nlohmann::json request = {
      {"model", "relay-model"}, {"stream", true}, {"messages", {{{"role", "user"}, {"content", "hi"}}}}};
  const Stream stream = Chat(token, request, [&](const std::string&) { first_chunk_relayed = true; });
  ASSERT_TRUE(stream.complete);
  ASSERT_EQ(stream.status, 200);
  EXPECT_EQ(stream.content_type, "text/event-stream");
  // The first chunk must be exactly the first event, with nothing of the later ones joined to it.
  EXPECT_EQ(stream.chunks.front(), borvik::testing::SseData(ChatChunkJson::Text("Hel")));
  EXPECT_EQ(stream.body, borvik::testing::SseData(ChatChunkJson::Text("Hel")) +
                             borvik::testing::SseData(ChatChunkJson::Text("lo")) +
                             borvik::testing::SseData(ChatChunkJson::Finish("stop")) + "data: [DONE]\n\n");

  const std::vector<borvik::testing::RecordedRequest> requests = upstream_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const borvik::testing::RecordedRequest& received = requests[0];
  EXPECT_EQ(received.target, "/v1/chat/completions");
  EXPECT_EQ(received.JsonBody(), request);
  EXPECT_EQ(received.Header("Authorization").value_or(""), "Bearer upstream-secret");
}

TEST_F(RelayTest, ListsTheModelsGivenForTheUpstream) {
  const std::string login = LogIn(kPhone);
  const nlohmann::json models = TokenCall(login, "100001", login).json["data"]["modelList"];
  ASSERT_EQ(models.size(), 1u);
  EXPECT_EQ(models[0]["modelId"], "relay-model");
  EXPECT_EQ(models[0]["modelName"], "中转模型");
}

TEST_F(RelayTest, PassesTheUpstreamsStatusAndBody) {
  const std::string token = ModelToken();
  upstream_.Enqueue(FakeReply::Json(429, R"({"error":{"message":"slow down"}})"));
  const Stream stream = Chat(token, {{"model", "relay-model"}, {"messages", {{{"role", "user"}, {"content", "hi"}}}}});
  EXPECT_EQ(stream.status, 429);
  EXPECT_EQ(stream.body, R"({"error":{"message":"slow down"}})");
}

// By the time the upstream resets, the status and the first event are already on their way, so no
// error status can follow. The relay has to break its own answer off, otherwise the client would
// take the partial text for a complete one.
TEST_F(RelayTest, AnUpstreamThatBreaksOffBreaksTheAnswerOff) {
  const std::string token = ModelToken();
  upstream_.Enqueue(FakeReply::Stream().Event(ChatChunkJson::Text("partial")).Reset());
  const Stream stream =
      Chat(token, {{"model", "relay-model"}, {"stream", true}, {"messages", {{{"role", "user"}, {"content", "x"}}}}});
  EXPECT_FALSE(stream.complete);
  EXPECT_EQ(stream.body, borvik::testing::SseData(ChatChunkJson::Text("partial")));
}

// Uses a server of its own without the fixture, since the upstream address must point at a port
// where nobody answers.
TEST(RelayUnreachableTest, AnswersBadGatewayWhenTheUpstreamIsDown) {
  // A port that was free a moment ago and has nobody listening on it.
  int free_port = 0;
  {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero-initialized, so the port is 0 and bind lets the system pick a free one. getsockname
    // then reads back which one it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // The port is stored in network byte order and has to be converted before it goes into the
    // URL.
    free_port = ntohs(address.sin_port);
    ::close(fd);
  }
  StandinOptions options;
  options.aes_key = "0123456789abcdef";
  options.sms_key = "sms";
  options.upstream_url = "http://127.0.0.1:" + std::to_string(free_port) + "/v1";
  options.models = {ModelFromArgument("relay-model")};
  auto log = std::make_shared<spdlog::logger>("relay-down", std::make_shared<CapturingSink>());
  BackendServer server(options, log);
  const int port = server.Start(0);
  // Issues a token straight from the server's state, valid for a minute, which spares this test
  // the login and the token call.
  const std::string token = server.state().model_tokens.Issue("1", "login", 60000).token;
  httplib::Client client("127.0.0.1", port);
  auto result = client.Post(kChatPath, {{"Authorization", "Bearer " + token}},
                            R"({"model":"relay-model","messages":[]})", "application/json");
  ASSERT_TRUE(result);
  // Nothing has been sent to the client when the connection fails, so a proper 502 is still
  // possible, unlike with a stream that breaks off.
  EXPECT_EQ(result->status, 502);
  EXPECT_EQ(ParseJson(result->body).value()["error"]["type"], "upstream_error");
}

}  // namespace
}  // namespace dorvane::standin::testing
