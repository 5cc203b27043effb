/*
 * Exercises the reading of event streams and the HTTP transport built on it. The first group feeds
 * bytes by hand to consume_sse_chunk and looks at what the context holds afterwards. The second
 * group runs HttpTransport against a local fake server: a test queues the replies first, in the
 * order the requests will take them, then sends and checks the recorded requests, log lines and
 * pauses. Where a reply contains a long pause, a bound on the elapsed time shows that the call
 * ended without waiting for the rest.
 */
#include "extensions/mcp_http_transport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/deep_json.h"
#include "testing/fake_chat_server.h"
#include "testing/log_capture.h"

namespace borvik {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Json = nlohmann::json;
using testing::FakeChatServer;
using testing::FakeReply;
using namespace std::chrono_literals;

// One run of the parser. The chunks go in order into a fresh context, and an empty final call
// follows when end_stream is set. A missing reply means the stream must not count as finished.
struct SseCase {
  const char* label;
  std::vector<std::string> chunks;
  bool end_stream;
  std::vector<Json> progress;
  std::optional<Json> reply;
  // What the line buffer must still hold at the end. Reading stops at the reply, so whole events
  // behind it stay here as raw text.
  std::string left_unread;
};

TEST(McpSseTest, EventsBecomeProgressOrTheReply) {
  const SseCase cases[] = {
      {"progress then reply; bytes after the reply stay unread",
       {"data: {\"method\":\"p\"}\n\ndata: {\"id\":1,\"result\":{}}\n\ndata: {\"id\":2,\"result\":{}}\n\n"},
       false,
       {Json{{"method", "p"}}},
       Json{{"id", 1}, {"result", Json::object()}},
       "data: {\"id\":2,\"result\":{}}\n\n"},
      {"CRLF line ends",
       {"data: {\"method\":\"p\"}\r\n\r\ndata: {\"error\":{}}\r\n\r\n"},
       false,
       {Json{{"method", "p"}}},
       Json{{"error", Json::object()}},
       ""},
      {"no blank after the colon", {"data:{\"result\":1}\n\n"}, false, {}, Json{{"result", 1}}, ""},
      {"two data lines join with a line feed",
       {"data: {\"result\":\ndata: 7}\n\n"},
       false,
       {},
       Json{{"result", 7}},
       ""},
      {"event, id, retry and comment lines are ignored",
       {": keep-alive\nevent: message\nid: 4\nretry: 10\ndata: {\"result\":2}\n\n"},
       false,
       {},
       Json{{"result", 2}},
       ""},
      {"a chunk cut inside a line", {"da", "ta: {\"res", "ult\":3}\n", "\n"}, false, {}, Json{{"result", 3}}, ""},
      {"an event that is not JSON is dropped",
       {"data: {oops\n\ndata: {\"result\":4}\n\n"},
       false,
       {},
       Json{{"result", 4}},
       ""},
      {"a value that is not an object is progress", {"data: 42\n\n"}, false, {Json(42)}, std::nullopt, ""},
      {"without a request id, a reply of any id is the reply",
       {"data: {\"id\":99,\"result\":5}\n\n"},
       false,
       {},
       Json{{"id", 99}, {"result", 5}},
       ""},
      {"the last event without its blank line, at the end",
       {"data: {\"result\":6}"},
       true,
       {},
       Json{{"result", 6}},
       ""},
      {"only progress until the end",
       {"data: {\"method\":\"p\"}\n\n"},
       true,
       {Json{{"method", "p"}}},
       std::nullopt,
       ""},
  };
  for (const SseCase& c : cases) {
    SCOPED_TRACE(c.label);
    // A new context for each case, since the finished flag, the reply and any half-read line would
    // otherwise carry over into the next one.
    HttpResponseContext context;
    std::vector<Json> progress;
    context.progress = [&](const Json& value) { progress.push_back(value); };
    for (const std::string& chunk : c.chunks) consume_sse_chunk(context, chunk, false);
    // Only this call turns an event without its closing blank line into a reply: "data:
    // {"result":6}" has not even a line end, so until then it is just pending text.
    if (c.end_stream) consume_sse_chunk(context, "", true);
    EXPECT_EQ(progress, c.progress);
    EXPECT_EQ(context.finished, c.reply.has_value());
    if (c.reply) {
      EXPECT_EQ(context.reply, *c.reply);
    }
    // Also shows that nothing is left behind when the last event is complete. In the first case
    // the event with id 2 must still be there byte for byte.
    EXPECT_EQ(context.pending_stream_text.pending(), c.left_unread);
  }
}

// The exception must not leave the parser. The first event makes the callback throw, and the
// second, in the same chunk, must still be read and become the reply.
TEST(McpSseTest, AFailingProgressFunctionIsLoggedAndTheStreamGoesOn) {
  testing::LogCapture log;
  HttpResponseContext context;
  // The warning is written through the context's own logger, so the capture has to be attached
  // before any bytes are fed.
  context.logger = log.logger();
  context.progress = [](const Json&) { throw std::runtime_error("sink full"); };
  consume_sse_chunk(context, "data: {\"method\":\"p\"}\n\ndata: {\"result\":1}\n\n", false);
  EXPECT_TRUE(context.finished);
  EXPECT_THAT(log.Lines(), ElementsAre("[warning] MCP progress callback error: sink full"));
}

// Inside the stream of one request: an answer to another request is dropped, the server's own requests are
// answered (not taken as progress, nor as the reply), notifications stay progress.
TEST(McpSseTest, OnlyTheAnswerCarryingTheRequestsIdIsTheReply) {
  HttpResponseContext context;
  // With an id set, answers have to match it: the result for id 2 is dropped, "p" and 9 carry a
  // method and are answered, the message without id is progress, and only the result for id 3
  // finishes the stream.
  context.request_id = 3;
  std::vector<Json> progress;
  std::vector<Json> answers;
  context.progress = [&](const Json& value) { progress.push_back(value); };
  context.answer = [&](const Json& value) { answers.push_back(value); };
  consume_sse_chunk(context,
                    "data: {\"jsonrpc\":\"2.0\",\"id\":2,\"result\":\"stale\"}\n\n"
                    "data: {\"jsonrpc\":\"2.0\",\"id\":\"p\",\"method\":\"ping\"}\n\n"
                    "data: {\"jsonrpc\":\"2.0\",\"id\":9,\"method\":\"sampling/createMessage\"}\n\n"
                    "data: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/progress\"}\n\n"
                    "data: {\"jsonrpc\":\"2.0\",\"id\":3,\"result\":\"ours\"}\n\n",
                    false);
  ASSERT_TRUE(context.finished);
  EXPECT_EQ(context.reply, (Json{{"jsonrpc", "2.0"}, {"id", 3}, {"result", "ours"}}));
  EXPECT_EQ(progress, (std::vector<Json>{{{"jsonrpc", "2.0"}, {"method", "notifications/progress"}}}));
  // Answers come in the order of the requests, and each returns the id in the JSON type it came
  // in, the text "p" and the number 9.
  EXPECT_EQ(answers, (std::vector<Json>{
                         {{"jsonrpc", "2.0"}, {"id", "p"}, {"result", Json::object()}},
                         {{"jsonrpc", "2.0"}, {"id", 9}, {"error", {{"code", -32601}, {"message", "Method not found"}}}},
                     }));
}

// An answer to the request that nests too deep to be read ends the stream with the reason (the call fails at
// once, rather than wait for a reply that will not come); any other event that deep is dropped.
TEST(McpSseTest, ADeeplyNestedEventIsDroppedOrEndsTheStreamAsUnreadable) {
  // Deep enough to pass the parser's bound of 256 levels, which the expected error text names.
  const std::string deep = testing::DeepJsonObject(testing::kHostileDepth);
  struct Case {
    const char* label;
    std::string event;
    bool ends;
  };
  const Case cases[] = {
      {"the reply", "{\"id\":3,\"result\":" + deep + "}", true},
      {"a reply without id", "{\"result\":" + deep + "}", true},
      {"progress", "{\"method\":\"p\",\"x\":" + testing::DeepJsonArray(testing::kHostileDepth) + "}", false},
      {"the answer to another request", "{\"id\":2,\"result\":" + deep + "}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HttpResponseContext context;
    context.request_id = 3;
    std::vector<Json> progress;
    context.progress = [&](const Json& value) { progress.push_back(value); };
    // The readable reply in second place tells the two outcomes apart. If the deep event ended the
    // stream, the reply stays null; if it was dropped, reading goes on and the reply is the one
    // with result 8.
    consume_sse_chunk(context, "data: " + c.event + "\n\ndata: {\"id\":3,\"result\":8}\n\n", false);
    // Holds for the deep progress event too: a value that cannot be parsed is not handed on in
    // part.
    EXPECT_TRUE(progress.empty());
    ASSERT_TRUE(context.finished);
    if (c.ends) {
      EXPECT_THAT(context.unreadable_reply, HasSubstr("document nested deeper than 256 levels"));
      EXPECT_TRUE(context.reply.is_null());
    } else {
      EXPECT_EQ(context.unreadable_reply, "");
      EXPECT_EQ(context.reply, (Json{{"id", 3}, {"result", 8}}));
    }
  }
}

// Gives each test its own server, log and list of pauses. The transports use the log and, through
// the callback set in Make, the fixture itself, so they must not outlive it; the tests keep them
// as locals.
class HttpTransportTest : public ::testing::Test {
 protected:
  std::unique_ptr<HttpTransport> Make(const std::string& token = "", int32_t timeout = 5) {
    auto transport = std::make_unique<HttpTransport>(server_.Url() + "/mcp", token, timeout, log_.logger());
    // Records the pause instead of sleeping, so retries cost no time. Returning true means the
    // pause ran its full length and the next attempt may start; false would stand for a cancel.
    transport->set_backoff_wait([this](std::chrono::milliseconds delay, const std::function<bool()>&) {
      pauses_.push_back(delay);
      return true;
    });
    return transport;
  }

  // The default id of 1 matters to the streams below: an event answers the call only if it carries
  // id 1, or no id at all.
  static Json Request(int id = 1) { return Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/list"}}; }

  // Turns the outcome of a failing call into a text, so that a call that unexpectedly succeeds
  // shows up as "no exception" in the comparison. The request always has id 1.
  static std::string SendError(HttpTransport& transport) {
    try {
      transport.Send(Request(), {}, {}, {});
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no exception";
  }

  testing::LogCapture log_;
  FakeChatServer server_;
  // The pauses asked for between attempts, in order. It stays empty when the first attempt settles
  // the call.
  std::vector<std::chrono::milliseconds> pauses_;
};

// A JSON-RPC error is returned to the caller as an ordinary reply, not thrown, even when it comes
// with status 500 or is labelled as HTML.
TEST_F(HttpTransportTest, PlainBodiesAreTheReplyWhateverTheStatusOrContentType) {
  struct Case {
    const char* label;
    FakeReply reply;
  };
  const std::string body = R"({"error":{"code":-32603,"message":"down"},"id":1,"jsonrpc":"2.0"})";
  Case cases[] = {
      {"JSON with a character set", FakeReply::Body(200, body, "application/json; charset=utf-8")},
      {"HTML content type holding JSON", FakeReply::Body(200, body, "text/html")},
      {"server error status", FakeReply::Json(500, body)},
  };
  auto transport = Make();
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Queued just before its own call, so that each case meets its own reply although they share
    // one transport.
    server_.Enqueue(std::move(c.reply));
    EXPECT_EQ(transport->Send(Request(), {}, {}, {}), Json::parse(body));
  }
}

TEST_F(HttpTransportTest, SendsTheBodyCompactWithItsHeadersInOrder) {
  server_.Enqueue(FakeReply::Json(200, R"({"result":{}})"));
  server_.Enqueue(FakeReply::Json(200, R"({"result":{}})"));
  auto with_token = Make("secret-token");
  // The empty text among the extra headers must not yield a header line; the expected list below
  // has nothing between the two that surround it.
  with_token->Send(Request(7), {"X-SESSION-ID: s1", "", "X-TOOL-CALL-ID: c1"}, {}, {});
  auto without_token = Make();
  without_token->Send(Request(8), {}, {}, {});

  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/mcp");
  // The JSON library keeps object keys sorted, which puts "id" before "jsonrpc" whatever the order
  // they were written in. The exact text also shows that no spaces are added.
  EXPECT_EQ(requests[0].body, R"({"id":7,"jsonrpc":"2.0","method":"tools/list"})");
  std::vector<std::string> ours;
  for (const std::string& line : requests[0].HeaderLines()) {
    // These two are left out because they change with the server's port and the size of the body.
    // All other lines must match exactly, in number and in order.
    if (!line.starts_with("Host:") && !line.starts_with("Content-Length:")) ours.push_back(line);
  }
  EXPECT_THAT(ours, ElementsAre("Content-Type: application/json", "Accept: application/json, text/event-stream",
                                "X-SESSION-ID: s1", "X-TOOL-CALL-ID: c1", "Authorization: Bearer secret-token"));
  EXPECT_FALSE(requests[1].Header("Authorization").has_value());
  EXPECT_TRUE(
      log_.Contains("HttpTransport initialized with server: " + server_.Url() + "/mcp (with Bearer authentication)"));
  // The log says that a bearer token is in use, but must never contain the token itself.
  EXPECT_FALSE(log_.Contains("secret-token"));
}

TEST_F(HttpTransportTest, EventStreamDeliversProgressThenTheReplyWithoutWaitingForTheEnd) {
  server_.Enqueue(FakeReply::Stream()
                      .Event(R"({"jsonrpc":"2.0","method":"notifications/progress","params":{"progress":1}})")
                      .Event(R"({"jsonrpc":"2.0","id":1,"result":{"content":[]}})")
                      .Pause(10s)
                      .Event(R"({"jsonrpc":"2.0","id":1,"result":"late"})"));
  auto transport = Make();
  std::vector<Json> progress;
  const auto start = std::chrono::steady_clock::now();
  const Json reply = transport->Send(Request(), {}, [&](const Json& value) { progress.push_back(value); }, {});
  // The pause in the stream alone lasts 10 s, so a call that read on to the end of the stream
  // could not stay below this bound.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(reply, Json::parse(R"({"jsonrpc":"2.0","id":1,"result":{"content":[]}})"));
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0]["method"], "notifications/progress");
}

// A server that pings inside the stream and holds its reply back until it has the answer: the answer goes out
// at once as a message of its own, and the reply that follows is the one carrying the request's id.
TEST_F(HttpTransportTest, AServerRequestInTheStreamIsAnsweredAtOnce) {
  // The first request is the call itself and the second the answer to the ping. Were the answer
  // held back until the stream ended, the count would stay at 1 and the server would not go on to
  // the reply with id 5.
  server_.Enqueue(FakeReply::Stream()
                      .Event(R"({"jsonrpc":"2.0","id":"srv-1","method":"ping"})")
                      .WaitUntil([this] { return server_.request_count() >= 2; })
                      .Event(R"({"jsonrpc":"2.0","id":4,"result":"stale"})")
                      .Event(R"({"jsonrpc":"2.0","id":5,"result":"ours"})"));
  // Taken by the second request, the posted answer. It has no body, which is fine for a message
  // that expects no reply.
  server_.Enqueue(FakeReply::Body(202, "", "text/plain"));
  auto transport = Make("tok");
  std::vector<Json> progress;
  const Json reply = transport->Send(Request(5), {}, [&](const Json& value) { progress.push_back(value); }, {});
  EXPECT_EQ(reply, (Json{{"jsonrpc", "2.0"}, {"id", 5}, {"result", "ours"}}));
  EXPECT_TRUE(progress.empty());
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].body, R"({"id":"srv-1","jsonrpc":"2.0","result":{}})");
  // The answer is a request of its own, so it needs the same authorization as the call during
  // which it was sent.
  EXPECT_EQ(requests[1].Header("Authorization"), "Bearer tok");
  EXPECT_EQ(requests[1].Header("Content-Type"), "application/json");
}

TEST_F(HttpTransportTest, ADeeplyNestedBodyFailsAsUnreadable) {
  server_.Enqueue(FakeReply::Json(200, "{\"result\":" + testing::DeepJsonObject(testing::kHostileDepth) + "}"));
  auto transport = Make();
  try {
    transport->Send(Request(), {}, {}, {});
    ADD_FAILURE() << "no exception";
  } catch (const Json::parse_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("document nested deeper than 256 levels"));
  }
}

TEST_F(HttpTransportTest, AReplyTooDeepToReadFailsTheCallWithoutWaitingForTheStreamsEnd) {
  server_.Enqueue(FakeReply::Stream()
                      .Event("{\"id\":1,\"result\":" + testing::DeepJsonObject(testing::kHostileDepth) + "}")
                      .Pause(20s)
                      .Event(R"({"id":1,"result":"late"})"));
  // A timeout of 60 s lies far beyond the 20 s pause and the 10 s bound, so a quick failure can
  // only come from the unreadable reply, not from the timeout.
  auto transport = Make("", 60);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THAT(SendError(*transport), HasSubstr("document nested deeper than 256 levels"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

// What one reply may bring is bounded: beyond it the call fails at once, the stream left unread, and it is not
// asked for again. A reply that ends within the bound is taken whatever follows it.
TEST_F(HttpTransportTest, RepliesBeyondTheLimitFailAtOnce) {
  constexpr std::size_t kLimit = 1000;
  const std::string padding(kLimit, 'x');
  // An event whose whole "data: ...\n\n" comes to `size` bytes.
  const auto event_of = [](std::size_t size) {
    // The empty frame is 28 bytes long. Its last 4, the closing quote, the brace and two line
    // feeds, are cut off and put back behind the filling: for 1000 bytes that is 24 + 972 + 4. A
    // size below 28 would make the subtraction wrap around.
    const std::string frame = R"(data: {"id":1,"result":""})" "\n\n";
    return frame.substr(0, frame.size() - 4) + std::string(size - frame.size(), 'r') + "\"}\n\n";
  };
  struct Case {
    const char* label;
    FakeReply reply;
    bool fails;
  };
  // The sizes lie right at the bound: 999 spaces and "{}" make 1001 bytes, 998 spaces make 1000.
  // Comment lines carry no event but count as received bytes, so the progress case fails on its
  // total. In the case with more behind the reply, the reply ends at byte 1000 and is taken
  // although 1006 further bytes follow.
  Case cases[] = {
      {"an event line that never ends", FakeReply::Stream().Write("data: " + padding).Write(padding).Pause(20s), true},
      {"progress that goes on and on",
       FakeReply::Stream().Event(R"({"method":"p"})").Comment(padding).Comment(padding).Pause(20s), true},
      {"a reply one byte over", FakeReply::Stream().Write(event_of(kLimit + 1)).Pause(20s), true},
      {"a reply at the limit, more behind it",
       FakeReply::Stream().Write(event_of(kLimit) + "data: " + padding).Pause(20s), false},
      {"a body one byte over, its length given", FakeReply::Json(200, std::string(kLimit - 1, ' ') + "{}"), true},
      {"a body one byte over, its length not given",
       FakeReply::Stream(200, "application/json").Write(std::string(kLimit - 1, ' ') + "{}").Pause(20s), true},
      {"a body at the limit", FakeReply::Json(200, std::string(kLimit - 2, ' ') + "{}"), false},
  };
  // Built here rather than by Make, to pass the limit and a timeout well above the 10 s bound
  // checked below.
  auto transport = std::make_unique<HttpTransport>(server_.Url() + "/mcp", "", 60, log_.logger(), kLimit);
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The server counts over all cases, so only the difference shows whether this one was asked
    // for again.
    const std::size_t before = server_.request_count();
    server_.Enqueue(std::move(c.reply));
    const auto start = std::chrono::steady_clock::now();
    if (c.fails) {
      EXPECT_EQ(SendError(*transport), "MCP reply exceeds the limit of 1000 bytes");
    } else {
      EXPECT_NO_THROW(transport->Send(Request(), {}, {}, {}));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_EQ(server_.request_count(), before + 1) << "asked once";
  }
  EXPECT_TRUE(log_.Contains("[warning] MCP reply from " + server_.Url() + "/mcp exceeds 1000 bytes; the request fails"));
}

TEST_F(HttpTransportTest, FailuresAreReported) {
  struct Case {
    const char* label;
    FakeReply reply;
    std::string message;
  };
  // An empty message marks the case that must succeed. In the first case the transfer itself ends
  // well, just without a reply, which is why the failure reads "No error".
  Case cases[] = {
      {"stream that ends with progress only", FakeReply::Stream().Event(R"({"method":"notifications/progress"})"),
       "Request failed: No error"},
      {"stream whose last event lacks its blank line still answers", FakeReply::Stream().Write("data: {\"result\":1}"),
       ""},
      {"plain body that is not JSON", FakeReply::Body(200, "<html>busy</html>", "text/html"), "parse error"},
  };
  auto transport = Make();
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    server_.Enqueue(std::move(c.reply));
    if (c.message.empty()) {
      EXPECT_EQ(transport->Send(Request(), {}, {}, {}), Json::parse(R"({"result":1})"));
      continue;
    }
    try {
      transport->Send(Request(), {}, {}, {});
      ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
  try {
    // value() works on JSON objects only, so a text as the request raises the library's
    // type_error, and Send lets it through to the caller.
    transport->Send(Json("not an object"), {}, {}, {});
    ADD_FAILURE() << "no exception";
  } catch (const nlohmann::json::type_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("cannot use value() with string"));
  }
}

TEST_F(HttpTransportTest, CancelEndsALongStream) {
  std::atomic<bool> cancel{false};
  // After its one event the stream is silent for 20 s, so the cancel has to be noticed while no
  // bytes arrive.
  server_.Enqueue(FakeReply::Stream().Event(R"({"method":"notifications/progress"})").Pause(20s));
  auto transport = Make();
  const auto start = std::chrono::steady_clock::now();
  try {
    // The progress callback raises the flag, so the cancel comes when the exchange is already
    // under way and not before it starts.
    transport->Send(
        Request(), {}, [&](const Json&) { cancel = true; }, [&] { return cancel.load(); });
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "MCP request cancelled by caller");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_TRUE(log_.Contains("[info] MCP request cancelled by caller"));
}

TEST_F(HttpTransportTest, TransientFailuresAreRetriedThreeTimesWithDoublingPauses) {
  std::string url;
  {
    // Started only to obtain an address. The server is gone at the end of this block, so
    // connecting to its port is refused.
    FakeChatServer gone;
    url = gone.Url();
  }
  HttpTransport transport(url, "", 5, log_.logger());
  transport.set_backoff_wait([this](std::chrono::milliseconds delay, const std::function<bool()>&) {
    pauses_.push_back(delay);
    return true;
  });
  try {
    transport.Send(Request(), {}, {}, {});
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Request failed: Couldn't connect to server");
  }
  // Three attempts in all leave two pauses, the second twice the first. No pause follows the last
  // attempt; its error goes to the caller.
  EXPECT_THAT(pauses_, ElementsAre(1000ms, 2000ms));
  EXPECT_TRUE(
      log_.Contains("[warning] MCP request failed with Couldn't connect to server; retrying in 1000 ms (attempt 2/3)"));
  EXPECT_TRUE(log_.Contains("retrying in 2000 ms (attempt 3/3)"));
}

TEST_F(HttpTransportTest, AResetConnectionIsRetriedAndTheNextAnswerCounts) {
  // The connection closes without an answer. That counts as transient, so the same message is sent
  // again after one pause and takes the second queued reply.
  server_.Enqueue(FakeReply::Drop());
  server_.Enqueue(FakeReply::Json(200, R"({"result":"second"})"));
  auto transport = Make();
  EXPECT_EQ(transport->Send(Request(), {}, {}, {}), Json::parse(R"({"result":"second"})"));
  EXPECT_EQ(server_.request_count(), 2u);
  EXPECT_THAT(pauses_, ElementsAre(1000ms));
}

TEST_F(HttpTransportTest, TheSessionAssignedByInitializeGoesBackWithLaterMessages) {
  // Four replies for four messages: a plain call, the handshake, a notification and another call.
  // The first two name different sessions, which shows whose header is kept.
  server_.Enqueue(FakeReply::Json(200, R"({"result":{}})").Header("Mcp-Session-Id", "other"));
  server_.Enqueue(FakeReply::Json(200, R"({"result":{}})").Header("Mcp-Session-Id", "Sess-42"));
  server_.Enqueue(FakeReply::Body(202, "", "text/plain"));
  server_.Enqueue(FakeReply::Json(200, R"({"result":{}})"));
  auto transport = Make();
  transport->Send(Request(1), {}, {}, {});  // not the handshake: its header is not taken
  EXPECT_EQ(transport->session_id(), "");
  transport->Send(Json{{"jsonrpc", "2.0"}, {"id", 2}, {"method", "initialize"}}, {}, {}, {});
  EXPECT_EQ(transport->session_id(), "Sess-42");
  transport->SendNotification("notifications/initialized", nullptr);
  transport->Send(Request(3), {}, {}, {});

  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 4u);
  // The handshake itself goes out before a session is known, so it carries no session header; the
  // messages after it do.
  EXPECT_FALSE(requests[1].Header("Mcp-Session-Id").has_value());
  EXPECT_EQ(requests[2].Header("Mcp-Session-Id"), "Sess-42");
  // Null params are left out of the message rather than sent as "params":null.
  EXPECT_EQ(requests[2].body, R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  EXPECT_EQ(requests[3].Header("Mcp-Session-Id"), "Sess-42");
}

TEST_F(HttpTransportTest, AFailedNotificationIsOnlyLogged) {
  // Relies on nothing listening on port 1 of the local machine, so the connection is refused. The
  // fixture's server plays no part.
  HttpTransport transport("http://127.0.0.1:1/", "", 5, log_.logger());
  EXPECT_NO_THROW(transport.SendNotification("notifications/initialized", Json{{"a", 1}}));
  EXPECT_TRUE(log_.Contains("[warning] MCP notification transport error: Couldn't connect to server"));
  EXPECT_TRUE(transport.IsAlive());
}

}  // namespace
}  // namespace borvik
