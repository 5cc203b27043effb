/*
 * Drives the provider over real HTTP against a FakeChatServer that plays queued replies and
 * records the requests it receives. Responses and chunks are flattened to short strings by
 * Describe, so a test compares text such as "content=Hi finish=stop". The fixture's Provider()
 * swaps the back-off waits for a hook that notes their length in waits_, which lets retry tests
 * check timing without sleeping. Tables of cases cover reply parsing, Retry-After and retries;
 * separate tests cover cancelling, size limits, callback errors and encoding. Replies must be
 * queued before the call that consumes them.
 */
#include "providers/openai_provider.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "providers/chat_chunk_test_fixture.h"
#include "providers/sse_parser.h"
#include "testing/deep_json.h"
#include "testing/fake_chat_server.h"
#include "testing/log_capture.h"

namespace borvik {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using nlohmann::json;
using std::chrono::milliseconds;
using testing::ChatChunkJson;
using testing::Describe;
using testing::ConnectionEnd;
using testing::FakeChatServer;
using testing::FakeReply;
using testing::RecordedRequest;
using testing::SseData;

// The header lines the provider chose, without the ones libcurl adds by itself.
std::vector<std::string> ProviderHeaders(const RecordedRequest& request) {
  std::vector<std::string> lines;
  for (const auto& [name, value] : request.headers) {
    // The Expect header that libcurl adds to large bodies is not filtered, so this helper suits
    // small requests such as SimpleRequest().
    if (name == "Host" || name == "Accept" || name == "Content-Length") continue;
    lines.push_back(name + ": " + value);
  }
  return lines;
}

// Builds an equal request on each call, so a test can call it again to compute the body it expects
// on the wire.
ChatCompletionRequest SimpleRequest() {
  ChatCompletionRequest request;
  request.model = "m1";
  request.system_prompt = "Be brief.";
  request.messages.push_back(std::make_shared<UserMessage>("hello"));
  return request;
}

// A streamed reply with reasoning, text and a tool call, cut inside "data:" and inside a JSON string.
FakeReply FullStream() {
  // The two halves join to {"path":"a/b.txt"}, and neither is valid JSON alone, so the pieces have
  // to be collected before they are parsed.
  const std::string args_head = SseData(ChatChunkJson::ToolCall(0, "", "", R"({"path":"a/b)"));
  const std::string args_tail = SseData(ChatChunkJson::ToolCall(0, "", "", R"(.txt"})"));
  // The offsets are byte positions where a write ends. The 2 falls inside "data:", the second
  // split cuts 12 bytes before the end of the first event, and the last one 40 bytes into the
  // second event.
  return FakeReply::Stream()
      .Event(ChatChunkJson::Reasoning("Let me"))
      .WriteSplit(SseData(ChatChunkJson::Reasoning(" think")), {2})
      .Comment("keep-alive")
      .Event(ChatChunkJson::Text("Hi"))
      .Event(ChatChunkJson::ToolCall(0, "call_1", "Read", ""))
      .WriteSplit(args_head + args_tail, {args_head.size() - 12, args_head.size() + 40})
      .Event(ChatChunkJson::Finish("tool_calls"))
      .Event(ChatChunkJson::Usage(10, 5, 2))
      .Done();
}

// The keep-alive comment yields no chunk, and the three tool call events yield a single one once
// the arguments are whole. Usage reads prompt/completion/total/cached, so 10 and 5 give 15, with 2
// cached.
const std::vector<std::string> kFullStreamChunks = {
    "reasoning=Let me", "reasoning= think", "content=Hi", R"(finish=tool_call_ready call=call_1/Read/{"path":"a/b.txt"})",
    "finish=tool_calls", "usage=10/5/15/2", "done"};

// Holds the server, the captured log and the recorded results for one test. The hooks and
// callbacks capture `this`, so a provider made here must not be used after the fixture is gone.
class OpenAIProviderTest : public ::testing::Test {
 protected:
  // A provider on the fake server whose waits between attempts are recorded instead of slept.
  std::shared_ptr<OpenAIProvider> Provider(const std::string& api_key = "sk-test") {
    auto provider = std::make_shared<OpenAIProvider>(api_key, server_.BaseUrl(), 30, log_.logger());
    // Returning true tells the retry loop that the wait ran its full length, so the next attempt
    // follows at once; false would mean a cancelled wait.
    provider->set_backoff_wait([this](milliseconds delay, const std::function<bool()>&) {
      waits_.push_back(delay.count());
      return true;
    });
    return provider;
  }

  // Streams SimpleRequest(), collecting the chunks.
  void Stream(OpenAIProvider& provider, const CancelPredicate& cancel = nullptr) {
    provider.ChatCompletionStream(
        SimpleRequest(), [this](const ChatCompletionResponse& chunk) { chunks_.push_back(Describe(chunk)); }, {},
        cancel);
  }

  FakeChatServer server_;
  testing::LogCapture log_;
  // Lengths of the back-off waits in milliseconds, in order. Empty means that no attempt was
  // repeated.
  std::vector<int64_t> waits_;
  std::vector<std::string> chunks_;
};

TEST_F(OpenAIProviderTest, SendsThePayloadWithItsHeadersInOrder) {
  server_.Enqueue(FakeReply::Json(200, ChatChunkJson::Completion("Hello", "stop", json::array(), 3, 2)));
  auto provider = Provider();

  const ChatCompletionResponse response =
      provider->ChatCompletion(SimpleRequest(), {"X-Session-Id: s1", "X-Trace-Id: t1"}, nullptr);

  // The total of 5 is the 3 prompt and 2 completion tokens; the last 0 is the cached count.
  EXPECT_EQ(Describe(response), "content=Hello finish=stop usage=3/2/5/0");
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/chat/completions");
  // The order is part of the contract: Content-Type from the base class, then the key, then the
  // caller's lines as given.
  EXPECT_THAT(ProviderHeaders(requests[0]), ElementsAre("Content-Type: application/json",
                                                        "Authorization: Bearer sk-test", "X-Session-Id: s1",
                                                        "X-Trace-Id: t1"));
  // Compares the exact bytes sent, not just equal JSON. No encryption key is set, so the body
  // travels in clear.
  const std::string expected_body = build_openai_payload(SimpleRequest(), false).dump();
  EXPECT_EQ(requests[0].body, expected_body);
  EXPECT_TRUE(log_.Contains("[info] OpenAIProvider initialized with base_url: " + server_.BaseUrl()));
  EXPECT_TRUE(log_.Contains("[debug] Sending request to OpenAI API: " + expected_body));
  EXPECT_TRUE(log_.Contains("[debug] Received response from OpenAI API: "));
  EXPECT_TRUE(waits_.empty());
}

TEST_F(OpenAIProviderTest, KeepsTheUrlAndKeyAsConfigured) {
  server_.Enqueue(FakeReply::Json(200, ChatChunkJson::Completion("x", "stop")));
  // The null logger also exercises the silent one that the constructor puts in its place. Neither
  // the extra slash nor the empty key is corrected, as the expectations below show.
  OpenAIProvider provider("", server_.BaseUrl() + "/", 30, nullptr);
  provider.ChatCompletion(SimpleRequest(), {}, nullptr);
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/v1//chat/completions");
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer ");

  // The constructor opens no connection, so the default address can be checked without network
  // access.
  EXPECT_EQ(OpenAIProvider("k", "", 30, nullptr).base_url(), kDefaultOpenAIBaseUrl);
}

// One row per reply shape. Fields that are missing or null leave the response at its defaults, and
// Describe omits what is not set, so an expected string also proves that nothing else was filled
// in.
TEST_F(OpenAIProviderTest, ReadsBlockingReplies) {
  struct Case {
    const char* name;
    std::string body;
    std::string expected;
  };
  const json two_calls = json::array(
      {{{"id", "c1"}, {"type", "function"}, {"function", {{"name", "Read"}, {"arguments", R"({"path":"x"})"}}}},
       {{"id", "c2"}, {"type", "function"}, {"function", {{"name", "Glob"}, {"arguments", "{}"}}}}});
  // The row with cut-off arguments shows that one broken tool call does not fail the reply: the
  // call is kept, flagged and given an "_error" object. Arguments that are absent altogether stay
  // null and are not flagged.
  const std::vector<Case> cases = {
      {"content, finish and usage", ChatChunkJson::Completion("Hi", "stop", json::array(), 7, 3),
       "content=Hi finish=stop usage=7/3/10/0"},
      {"null content with two tool calls", ChatChunkJson::Completion("", "tool_calls", two_calls),
       R"(finish=tool_calls call=c1/Read/{"path":"x"} call=c2/Glob/{})"},
      {"arguments cut off inside an object",
       R"({"choices":[{"message":{"tool_calls":[{"id":"c","function":{"name":"W","arguments":"{\"a\":"}}]}}]})",
       R"(call=c/W/{"_error":"Failed to parse tool call arguments as JSON"}/failed)"},
      {"arguments that are a number", R"({"choices":[{"message":{"tool_calls":[{"id":"c","function":{"name":"W","arguments":"42"}}]}}]})",
       "call=c/W/42"},
      {"a tool call without arguments", R"({"choices":[{"message":{"tool_calls":[{"id":"c","function":{"name":"W"}}]}}]})",
       "call=c/W/null"},
      {"a choice without message", R"({"choices":[{"finish_reason":"length"}]})", "finish=length"},
      {"usage without choices",
       R"({"usage":{"prompt_tokens":4,"completion_tokens":1,"total_tokens":5,"prompt_tokens_details":{"cached_tokens":2}}})",
       "usage=4/1/5/2"},
      {"reasoning wins over reasoning_content",
       R"({"choices":[{"message":{"content":"a","reasoning":"r1","reasoning_content":"r2"}}]})",
       "reasoning=r1 content=a"},
      {"reasoning_content alone", R"({"choices":[{"message":{"reasoning_content":"r2"}}]})", "reasoning=r2"},
      {"invalid UTF-8 becomes U+FFFD", "{\"choices\":[{\"message\":{\"content\":\"a\xC3\"}}]}",
       "content=a\xEF\xBF\xBD"},
  };
  auto provider = Provider();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Enqueue(FakeReply::Json(200, c.body));
    EXPECT_EQ(Describe(provider->ChatCompletion(SimpleRequest(), {}, nullptr)), c.expected);
  }
  // The broken arguments text is {"a": and so 5 bytes long; the log gives its length instead of
  // its content.
  EXPECT_TRUE(log_.Contains("[error] Failed to parse tool call arguments for W (id=c, bytes=5)"));
}

// These errors come from the JSON library and are not wrapped in ProviderError. The first body
// does not parse at all. The second has a null where a string is read, and the third has a
// non-empty object where an array is indexed, so both raise type errors.
TEST_F(OpenAIProviderTest, UnreadableRepliesThrowTheJsonLibrarysErrors) {
  auto provider = Provider();
  server_.Enqueue(FakeReply::Json(200, "not json"));
  EXPECT_THROW(provider->ChatCompletion(SimpleRequest(), {}, nullptr), json::parse_error);
  server_.Enqueue(FakeReply::Json(200, R"({"choices":[{"finish_reason":null}]})"));
  EXPECT_THROW(provider->ChatCompletion(SimpleRequest(), {}, nullptr), json::type_error);
  server_.Enqueue(FakeReply::Json(200, R"({"choices":{"a":1}})"));
  EXPECT_THROW(provider->ChatCompletion(SimpleRequest(), {}, nullptr), json::type_error);
}

TEST_F(OpenAIProviderTest, DeeplyNestedRepliesAreReadAsInvalidJson) {
  auto provider = Provider();
  // The same deep text is used at two levels. Inside the arguments string it only spoils that one
  // tool call; placed directly in the reply it makes the whole body unreadable, and the call
  // throws.
  const std::string deep = testing::DeepJsonObject(testing::kHostileDepth);
  const json call = {{"id", "c"}, {"function", {{"name", "W"}, {"arguments", deep}}}};
  server_.Enqueue(FakeReply::Json(200, ChatChunkJson::Completion("", "tool_calls", json::array({call}))));
  EXPECT_EQ(Describe(provider->ChatCompletion(SimpleRequest(), {}, nullptr)),
            R"(finish=tool_calls call=c/W/{"_error":"Failed to parse tool call arguments as JSON"}/failed)");
  server_.Enqueue(FakeReply::Json(200, R"({"choices":[{"message":{"content":)" + deep + "}}]}"));
  EXPECT_THROW(provider->ChatCompletion(SimpleRequest(), {}, nullptr), json::parse_error);
}

// One retry scenario: the queued replies and what must come of them. Default values stand for "no
// HTTP status" and "no Retry-After", which is what transport failures report.
struct RetryCase {
  const char* name;
  std::vector<FakeReply> replies;
  std::vector<int64_t> waits;  // the back-off waits between attempts, in ms
  // Empty when the call has to succeed; the status, retry_after and message fields are then not
  // looked at.
  std::optional<ProviderErrorKind> error;
  int32_t status = 0;
  int32_t retry_after = 0;
  std::string message = "";                 // part of the error text
  std::vector<std::string> log_lines = {};  // each must appear
};

std::vector<RetryCase> BlockingRetryCases() {
  const std::string ok = ChatChunkJson::Completion("fine", "stop");
  std::vector<RetryCase> cases;
  // The server's 5 seconds replace the 1000 ms that the first back-off would otherwise take.
  cases.push_back({"429 with Retry-After 5 is retried after 5 s",
                   {FakeReply::Json(429, R"({"error":"slow"})").Header("Retry-After", "5"), FakeReply::Json(200, ok)},
                   {5000},
                   std::nullopt,
                   0,
                   0,
                   "",
                   {"[warning] OpenAI API failed with HTTP 429 Retry-After 5s; retrying in 5000 ms (attempt 2/3)"}});
  // 120 is over the limit of 60 seconds, so the only queued reply is also the last. The caller
  // still learns the 120 from the error and can wait by itself.
  cases.push_back({"429 with Retry-After 120 is not retried",
                   {FakeReply::Json(429, R"({"error":"slow"})").Header("Retry-After", "120")},
                   {},
                   ProviderErrorKind::RateLimit,
                   429,
                   120,
                   R"(OpenAI API error (HTTP 429): {"error":"slow"})",
                   {"[warning] OpenAI API HTTP 429: rate limited, retry-after=120s"}});
  // Three attempts have two waits between them. Only the third reply has the text "down", so the
  // message also shows which attempt the error comes from.
  cases.push_back({"503 three times backs off 1 s and 2 s",
                   {FakeReply::Json(503, ""), FakeReply::Json(503, ""), FakeReply::Json(503, "down")},
                   {1000, 2000},
                   ProviderErrorKind::ServerError,
                   503,
                   0,
                   "OpenAI API error (HTTP 503): down",
                   {"[warning] OpenAI API failed with HTTP 503; retrying in 1000 ms (attempt 2/3)",
                    "[warning] OpenAI API failed with HTTP 503; retrying in 2000 ms (attempt 3/3)",
                    "[error] OpenAI API HTTP 503: down"}});
  cases.push_back({"408 is retried", {FakeReply::Json(408, ""), FakeReply::Json(200, ok)}, {1000}, std::nullopt});
  // The kind follows from the text of the body, not from status 400 alone.
  cases.push_back({"400 is never retried",
                   {FakeReply::Json(400, R"({"error":"maximum context length exceeded"})")},
                   {},
                   ProviderErrorKind::ContextOverflow,
                   400,
                   0,
                   "maximum context length"});
  cases.push_back({"501 is never retried", {FakeReply::Json(501, "")}, {}, ProviderErrorKind::ServerError, 501});
  cases.push_back({"connection resets are retried, then fail as server errors",
                   {FakeReply::Drop(), FakeReply::Drop(), FakeReply::Drop()},
                   {1000, 2000},
                   ProviderErrorKind::ServerError,
                   0,
                   0,
                   "Request failed: Failure when receiving data from the peer"});
  // Closing without sending a byte gives a different curl error from a reset. It is not in the
  // provider's list of network failures, so there is no second attempt and the kind is Unknown.
  cases.push_back({"an empty reply is no network failure",
                   {FakeReply::Drop(ConnectionEnd::kClose)},
                   {},
                   ProviderErrorKind::Unknown,
                   0,
                   0,
                   "Request failed: Server returned nothing"});
  return cases;
}

// Runs the call and compares its outcome with the case. An exception of another type is not caught
// here, so it fails the test; the log lines are checked for successes and failures alike.
void ExpectOutcome(const RetryCase& c, const std::function<void()>& call, const testing::LogCapture& log) {
  if (!c.error) {
    EXPECT_NO_THROW(call());
  } else {
    try {
      call();
      ADD_FAILURE() << "no error thrown";
    } catch (const ProviderError& e) {
      EXPECT_EQ(e.kind, *c.error);
      EXPECT_EQ(e.http_status, c.status);
      EXPECT_EQ(e.retry_after, c.retry_after);
      EXPECT_EQ(e.provider, "openai");
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
  for (const std::string& line : c.log_lines) EXPECT_TRUE(log.Contains(line)) << line;
}

TEST_F(OpenAIProviderTest, RetriesBlockingCallsAsTheAnswerSays) {
  for (RetryCase& c : BlockingRetryCases()) {
    SCOPED_TRACE(c.name);
    // A fresh server for each case keeps request_count() and left-over replies from carrying over
    // to the next one.
    FakeChatServer server;
    // Taken before the loop moves the replies out.
    const size_t replies = c.replies.size();
    for (FakeReply& reply : c.replies) server.Enqueue(std::move(reply));
    log_.Clear();
    waits_.clear();
    OpenAIProvider provider("k", server.BaseUrl(), 30, log_.logger());
    provider.set_backoff_wait([this](milliseconds delay, const std::function<bool()>&) {
      waits_.push_back(delay.count());
      return true;
    });
    ExpectOutcome(c, [&] { provider.ChatCompletion(SimpleRequest(), {}, nullptr); }, log_);
    EXPECT_EQ(waits_, c.waits);
    // As many requests as replies: the provider neither stopped early nor asked once more.
    EXPECT_EQ(server.request_count(), replies);
  }
}

TEST_F(OpenAIProviderTest, ReadsRetryAfterHeaders) {
  struct Case {
    const char* name;
    std::string header;
    std::string value;
    int32_t expected;
  };
  // Reading starts at the first non-blank character and ends at the first non-digit. "Wed" has no
  // digit to start with, and 99999999999 exceeds the int32_t limit of 2147483647, so both leave 0.
  // The last row shows that the name has to match from the start of the line.
  const std::vector<Case> cases = {
      {"capitals and a tab", "RETRY-AFTER", "\t7", 7},
      {"trailing text after the number", "Retry-After", "12 seconds", 12},
      {"an HTTP date", "Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT", 0},
      {"out of range", "Retry-After", "99999999999", 0},
      {"empty", "Retry-After", "", 0},
      {"another header", "X-Retry-After", "9", 0},
  };
  auto provider = Provider();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Status 400 is never retried, so one reply per case is enough and the error exposes the
    // parsed seconds directly.
    server_.Enqueue(FakeReply::Json(400, "{}").Header(c.header, c.value));
    try {
      provider->ChatCompletion(SimpleRequest(), {}, nullptr);
      ADD_FAILURE() << "no error thrown";
    } catch (const ProviderError& e) {
      EXPECT_EQ(e.retry_after, c.expected);
    }
  }
}

TEST_F(OpenAIProviderTest, CancelEndsABackOffWaitAtOnce) {
  // 30 seconds is within the limit the provider is willing to wait, so without the cancel both
  // calls would sleep that long before a second attempt.
  server_.Enqueue(FakeReply::Json(429, "{}").Header("Retry-After", "30"));
  server_.Enqueue(FakeReply::Stream(429, "application/json").Header("Retry-After", "30").Write("{}"));
  OpenAIProvider provider("k", server_.BaseUrl(), 30, log_.logger());  // real waits
  for (bool streamed : {false, true}) {
    SCOPED_TRACE(streamed ? "streamed" : "blocking");
    const auto start = std::chrono::steady_clock::now();
    // Turns true 200 ms after the start of this round, by which time the local server has long
    // answered and the wait is running. The bound of 2 seconds below then proves that the wait was
    // cut short.
    const auto cancel = [start] { return std::chrono::steady_clock::now() - start > milliseconds(200); };
    if (streamed) {
      EXPECT_NO_THROW(provider.ChatCompletionStream(
          SimpleRequest(), [&](const ChatCompletionResponse& chunk) { chunks_.push_back(Describe(chunk)); }, {},
          cancel));
      EXPECT_TRUE(log_.Contains("[info] OpenAI streaming request cancelled by caller"));
    } else {
      EXPECT_EQ(Describe(provider.ChatCompletion(SimpleRequest(), {}, cancel)), "empty");
      EXPECT_TRUE(log_.Contains("[info] OpenAI request cancelled by caller"));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  }
  // One request for each of the two calls: a cancelled wait is not followed by another attempt.
  EXPECT_EQ(server_.request_count(), 2u);
  EXPECT_THAT(chunks_, IsEmpty());
}

TEST_F(OpenAIProviderTest, ABlockingReplyLargerThanOneReplyMayBeIsStoppedAndNotAskedAgain) {
  // A well-formed completion whose text alone passes the bound: the body is cut off as it crosses it.
  const std::string text(StreamContext::kMaxReplyBytes, 'x');
  // The text alone fills the bound exactly, so the JSON around it is what takes the body over.
  server_.Enqueue(FakeReply::Json(200, ChatChunkJson::Completion(text, "stop", json::array())));
  auto provider = Provider();
  try {
    provider->ChatCompletion(SimpleRequest(), {}, nullptr);
    FAIL() << "a reply over the bound was read";
  } catch (const ProviderError& error) {
    EXPECT_EQ(error.kind, ProviderErrorKind::ReplyTooLarge);
    EXPECT_THAT(error.what(), HasSubstr("larger than 64 MiB"));
  }
  // Repeating the request would bring the same oversized body, so there must be neither a second
  // request nor a wait.
  EXPECT_EQ(server_.request_count(), 1u);
  EXPECT_THAT(waits_, IsEmpty());
}

TEST_F(OpenAIProviderTest, CancelAbortsABlockingTransfer) {
  // The reply stays silent for 20 seconds, so finishing within 5 shows that the running transfer
  // was aborted rather than read to its end.
  server_.Enqueue(FakeReply::Stream(200, "application/json").Pause(std::chrono::seconds(20)).Write("{}"));
  auto provider = Provider();
  const auto start = std::chrono::steady_clock::now();
  const ChatCompletionResponse response = provider->ChatCompletion(SimpleRequest(), {}, [&] {
    // Asks to stop only once the server has seen the request, so the cancel hits the wait for the
    // reply and not the connection setup.
    return server_.request_count() > 0;
  });
  EXPECT_EQ(Describe(response), "empty");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(log_.Contains("[info] OpenAI request cancelled by caller"));
  EXPECT_EQ(server_.request_count(), 1u);
}

TEST_F(OpenAIProviderTest, StreamsChunksInOrder) {
  server_.Enqueue(FullStream());
  auto provider = Provider();
  Stream(*provider);

  EXPECT_EQ(chunks_, kFullStreamChunks);
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/v1/chat/completions");
  EXPECT_THAT(ProviderHeaders(requests[0]),
              ElementsAre("Content-Type: application/json", "Authorization: Bearer sk-test"));
  const json body = requests[0].JsonBody();
  EXPECT_EQ(requests[0].body, build_openai_payload(SimpleRequest(), true).dump());
  EXPECT_EQ(body["stream"], true);
  EXPECT_TRUE(log_.Contains("[debug] Sending streaming request to OpenAI API"));
  // With ": " the text would be the form the blocking call uses, which is followed by the whole
  // body; a streamed request logs no body.
  EXPECT_FALSE(log_.Contains("Sending streaming request to OpenAI API: "));
}

TEST_F(OpenAIProviderTest, StreamsTheSameChunksOneByteAWrite) {
  // The bytes of FullStream(), CR LF at the end, one byte a write.
  const std::string body = SseData(ChatChunkJson::Reasoning("Let me")) + SseData(ChatChunkJson::Reasoning(" think")) +
         ": keep-alive\n\n" + SseData(ChatChunkJson::Text("Hi")) +
         SseData(ChatChunkJson::ToolCall(0, "call_1", "Read", "")) +
         SseData(ChatChunkJson::ToolCall(0, "", "", R"({"path":"a/b)")) +
         SseData(ChatChunkJson::ToolCall(0, "", "", R"(.txt"})")) + SseData(ChatChunkJson::Finish("tool_calls")) +
         SseData(ChatChunkJson::Usage(10, 5, 2)) + "data: [DONE]\r\n\r\n";
  // Puts a write boundary between any two bytes, including inside the CR LF pairs at the end, so
  // the parser has to carry its state from write to write. The chunks must equal those of the
  // normally written stream.
  server_.Enqueue(FakeReply::Stream().WriteEachByte(body));
  auto provider = Provider();
  Stream(*provider);
  EXPECT_EQ(chunks_, kFullStreamChunks);
}

TEST_F(OpenAIProviderTest, RetriesAStreamOnlyBeforeItsFirstChunk) {
  // Lets the server hold back a reset until the first chunk has reached the callback. Without it
  // the reset could overtake the data, and the case would turn into one that may be retried.
  const auto delivered = [this] { return !chunks_.empty(); };
  std::vector<RetryCase> cases;
  cases.push_back({"a reset before any data is retried",
                   {FakeReply::Drop(), FullStream()},
                   {1000},
                   std::nullopt,
                   0,
                   0,
                   "",
                   {"[warning] OpenAI streaming API failed with Failure when receiving data from the peer; retrying "
                    "in 1000 ms (attempt 2/3)"}});
  cases.push_back({"429 with Retry-After 3 before any data",
                   {FakeReply::Json(429, "{}").Header("Retry-After", "3"), FullStream()},
                   {3000},
                   std::nullopt});
  // The full stream queued behind the reset must stay unused: fetching it would hand "Hi" to the
  // caller a second time.
  cases.push_back({"a reset after the first chunk is not retried",
                   {FakeReply::Stream().Event(ChatChunkJson::Text("Hi")).WaitUntil(delivered).Reset(), FullStream()},
                   {},
                   ProviderErrorKind::ServerError,
                   0,
                   0,
                   "Streaming request failed (URL: "});
  // Comments deliver no chunk, so these streams may be repeated until the three attempts are used
  // up.
  cases.push_back({"a stream of comments that ends early is retried, then fails",
                   {FakeReply::Stream().Comment("a"), FakeReply::Stream().Comment("b"),
                    FakeReply::Stream().Comment("c")},
                   {1000, 2000},
                   ProviderErrorKind::ServerError,
                   0,
                   0,
                   "stream ended before its end marker",
                   {"[warning] OpenAI streaming API failed with stream ended before its end marker; retrying in "
                    "1000 ms (attempt 2/3)"}});
  cases.push_back({"a stream cut short after its first chunk fails at once",
                   {FakeReply::Stream().Event(ChatChunkJson::Text("Hi")), FullStream()},
                   {},
                   ProviderErrorKind::ServerError,
                   0,
                   0,
                   "stream ended before its end marker"});
  // The half event from the first attempt has to be dropped; left in the buffer, it would corrupt
  // the first event of the retry.
  cases.push_back({"a stream cut mid-body before any chunk is retried",
                   {FakeReply::Stream().Write("data: {\"cho").Close(), FullStream()},
                   {1000},
                   std::nullopt});
  // The finish reason alone completes the answer, so the missing [DONE] causes neither a retry nor
  // an error.
  cases.push_back({"a finish reason without the end marker is a whole answer",
                   {FakeReply::Stream().Event(ChatChunkJson::Text("Hi")).Event(ChatChunkJson::Finish("stop"))},
                   {},
                   std::nullopt});
  cases.push_back({"503 three times",
                   {FakeReply::Json(503, ""), FakeReply::Json(503, ""), FakeReply::Json(503, "")},
                   {1000, 2000},
                   ProviderErrorKind::ServerError,
                   503,
                   0,
                   "OpenAI streaming API error (HTTP 503): "});

  for (RetryCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeChatServer server;
    // Counted from the waits and not from the replies, because some cases queue a reply that must
    // never be fetched: no waits means exactly one request.
    size_t expected_requests = 1 + c.waits.size();
    for (FakeReply& reply : c.replies) server.Enqueue(std::move(reply));
    log_.Clear();
    waits_.clear();
    chunks_.clear();
    OpenAIProvider provider("k", server.BaseUrl(), 30, log_.logger());
    provider.set_backoff_wait([this](milliseconds delay, const std::function<bool()>&) {
      waits_.push_back(delay.count());
      return true;
    });
    ExpectOutcome(c, [&] { Stream(provider); }, log_);
    EXPECT_EQ(waits_, c.waits);
    EXPECT_EQ(server.request_count(), expected_requests);
    // Whatever was handed out was handed out once.
    EXPECT_LE(std::count(chunks_.begin(), chunks_.end(), "content=Hi"), 1);
    // A success with several replies ended with FullStream(), so its chunks must be there in full
    // and nothing from the failed attempt before them. The finish reason case has a single reply
    // with other chunks and is left out.
    if (!c.error && c.replies.size() > 1) {
      EXPECT_EQ(chunks_, kFullStreamChunks);
    }
  }
}

TEST_F(OpenAIProviderTest, ReportsStreamedHttpErrorsWithAPreview) {
  auto provider = Provider();
  const std::string auth_body = R"({"error":{"message":"bad key","type":"invalid_request_error"}})";
  server_.Enqueue(FakeReply::Json(401, auth_body));
  try {
    Stream(*provider);
    ADD_FAILURE() << "no error thrown";
  } catch (const ProviderError& e) {
    EXPECT_EQ(e.kind, ProviderErrorKind::Auth);
    EXPECT_EQ(e.http_status, 401);
    EXPECT_EQ(std::string(e.what()), "OpenAI streaming API error (HTTP 401): " + auth_body);
  }
  EXPECT_TRUE(log_.Contains("[error] OpenAI streaming HTTP 401: " + auth_body));

  // 1023 ASCII bytes and then two-byte characters: the preview stops before the one that would be cut.
  std::string text = std::string(1023, 'x');
  // Adds 600 bytes. The 1024-byte limit would fall between the two bytes of the first added
  // character, so the preview keeps 1023 bytes and then "...".
  for (int i = 0; i < 300; ++i) text += "\xC3\xA9";
  // The phrase that marks an overflow lies beyond the preview, so the kind checked below can only
  // come from the whole body.
  server_.Enqueue(FakeReply::Json(400, text + " context_length"));
  try {
    Stream(*provider);
    ADD_FAILURE() << "no error thrown";
  } catch (const ProviderError& e) {
    EXPECT_EQ(e.kind, ProviderErrorKind::ContextOverflow);
    EXPECT_EQ(std::string(e.what()), "OpenAI streaming API error (HTTP 400): " + std::string(1023, 'x') + "...");
  }
  EXPECT_TRUE(waits_.empty());
}

TEST_F(OpenAIProviderTest, ACallbackErrorEndsTheStream) {
  server_.Enqueue(FakeReply::Stream()
                      .Event(ChatChunkJson::Text("a"))
                      .Event(ChatChunkJson::Text("b"))
                      .Event(ChatChunkJson::Text("c"))
                      .Event(ChatChunkJson::Text("d"))
                      .Done());
  auto provider = Provider();
  int calls = 0;
  try {
    provider->ChatCompletionStream(
        SimpleRequest(),
        [&](const ChatCompletionResponse&) {
          // Throws on the third of four texts. The count must remain 3 afterwards, which shows
          // that "d" was not delivered once the callback had failed.
          if (++calls == 3) throw std::runtime_error("boom");
        },
        {}, nullptr);
    ADD_FAILURE() << "no error thrown";
  } catch (const ProviderError& e) {
    EXPECT_EQ(e.kind, ProviderErrorKind::Unknown);
    EXPECT_EQ(e.http_status, 0);
    EXPECT_EQ(std::string(e.what()), "Streaming callback failed: boom");
  }
  EXPECT_EQ(calls, 3);
  // Chunks had already gone out, so the failure must not lead to a second request.
  EXPECT_EQ(server_.request_count(), 1u);
  EXPECT_TRUE(log_.Contains("[error] OpenAI stream callback failed: boom"));
}

TEST_F(OpenAIProviderTest, CancelEndsARunningStream) {
  std::atomic<bool> cancel{false};
  FakeReply reply = FakeReply::Stream().Event(ChatChunkJson::Text("Hi"));
  // 500 pauses of 10 ms make the stream last at least 5 seconds, so ending in under 3 proves that
  // it was cut. The keep-alives produce no chunks, which means the cancel has to be noticed
  // without another callback.
  for (int i = 0; i < 500; ++i) reply.Pause(milliseconds(10)).Comment("keep-alive");
  server_.Enqueue(std::move(reply.Event(ChatChunkJson::Text("late")).Done()));
  auto provider = Provider();
  const auto start = std::chrono::steady_clock::now();
  provider->ChatCompletionStream(
      SimpleRequest(),
      [&](const ChatCompletionResponse& chunk) {
        chunks_.push_back(Describe(chunk));
        cancel = true;
      },
      {}, [&] { return cancel.load(); });
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_THAT(chunks_, ElementsAre("content=Hi"));
  EXPECT_TRUE(log_.Contains("[info] OpenAI streaming request cancelled by caller"));
  EXPECT_TRUE(waits_.empty());
}

TEST_F(OpenAIProviderTest, SendsLargeBodiesThroughExpectContinue) {
  server_.Enqueue(FullStream());
  auto provider = Provider();
  ChatCompletionRequest request = SimpleRequest();
  // 2 MiB is large enough for libcurl to announce the body with "Expect: 100-continue" and hold it
  // back until the server agrees; the body must still arrive complete.
  request.system_prompt = std::string(2 * 1024 * 1024, 'p');
  provider->ChatCompletionStream(
      request, [&](const ChatCompletionResponse& chunk) { chunks_.push_back(Describe(chunk)); }, {}, nullptr);
  EXPECT_EQ(chunks_, kFullStreamChunks);
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Header("Expect"), "100-continue");
  EXPECT_EQ(requests[0].body, build_openai_payload(request, true).dump());
}

TEST_F(OpenAIProviderTest, InvalidUtf8InTheRequestDoesNotFailIt) {
  server_.Enqueue(FakeReply::Json(200, ChatChunkJson::Completion("ok", "stop")));
  auto provider = Provider();
  ChatCompletionRequest request = SimpleRequest();
  // The byte E9 opens a multi-byte sequence that never follows, so this is not valid UTF-8. Strict
  // serialisation in the JSON library would throw on it; the request is sent with U+FFFD (EF BF
  // BD) in its place.
  request.system_prompt = "caf\xE9";
  EXPECT_EQ(Describe(provider->ChatCompletion(request, {}, nullptr)), "content=ok finish=stop");
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].JsonBody()["messages"][0]["content"], "caf\xEF\xBF\xBD");
}

}  // namespace
}  // namespace borvik
