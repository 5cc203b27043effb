#pragma once

// A local stand-in for a chat-completions service, for tests that drive a provider (or anything above it)
// over real HTTP. It listens on 127.0.0.1 on a free port and answers every request (any method, any path)
// with the next scripted reply, in the order they were queued. Each connection carries exactly one request,
// so every attempt of a client is a fresh connection and a reply can end its connection however it likes.
//
//   FakeChatServer server;
//   server.Enqueue(FakeReply::Json(429, R"({"error":"slow down"})").Header("Retry-After", "3"));
//   server.Enqueue(FakeReply::Stream()
//                      .Event(ChatChunkJson::Text("Hel"))
//                      .WriteSplit(SseData(ChatChunkJson::Text("lo")), {3, 30})  // cut inside "data:" and JSON
//                      .Comment("keep-alive")
//                      .Event(ChatChunkJson::Finish("stop"))
//                      .Done());
//   OpenAIProvider provider("key", server.BaseUrl(), 30, logger);  // posts to /v1/chat/completions
//   server.Requests()[0].HeaderLines();  // the request's header lines, in the order the client sent them
//
// Replies:
//   * FakeReply::Json / Body: a status, headers and a whole body sent with Content-Length.
//   * FakeReply::Stream: a status, headers and a chunked body made of steps: writes (each one its own
//     chunk, so a test can cut an event at any byte), pauses, waits for a test-side condition, and an early end
//     of the connection (Close: a plain end of the connection without the final chunk; Reset: a TCP reset).
//   * FakeReply::Drop: the connection ends (plain close or reset) without any response at all.
// As libcurl reports them: Close inside a chunked body is CURLE_PARTIAL_FILE, Reset is CURLE_RECV_ERROR, and
// Drop with a plain close is CURLE_GOT_NOTHING.
// A request that finds the queue empty gets a 500 whose body says so.
//
// "Expect: 100-continue" is answered with "100 Continue" before the body is read, unless the reply was made
// with AnswerBeforeBody(), which sends the reply's final status instead and never reads the body.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

// The server's HTTP library stays in the source file: many tests include this header, few of them serve HTTP.
namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace borvik::testing {

class LocalHttpServer;

namespace internal {
struct FakeConnection;
}

// How a reply ends its connection early.
enum class ConnectionEnd {
  kClose,  // an orderly close (FIN): a chunked body is left unfinished
  kReset,  // an abortive close (RST): the client sees "connection reset by peer"
};

// One scripted answer. Build it with one of the static makers, then chain the setters.
class FakeReply {
 public:
  // One step of a streamed body.
  struct Step {
    enum class Kind { kWrite, kPause, kWaitUntil, kEnd };
    Kind kind = Kind::kWrite;
    std::string bytes;                    // kWrite
    std::chrono::milliseconds duration{};  // kPause; the limit of kWaitUntil
    std::function<bool()> ready;          // kWaitUntil
    ConnectionEnd end = ConnectionEnd::kClose;  // kEnd
  };

  // A whole body sent with Content-Length.
  static FakeReply Body(int status, std::string body, std::string content_type);
  // A whole JSON body.
  static FakeReply Json(int status, std::string body) { return Body(status, std::move(body), "application/json"); }
  // A chunked body written step by step; add the steps with the setters below.
  static FakeReply Stream(int status = 200, std::string content_type = "text/event-stream");
  // No response at all: the connection ends as soon as the request has been read.
  static FakeReply Drop(ConnectionEnd end = ConnectionEnd::kReset);

  // Adds a response header (any number; Content-Type and Content-Length are set by the server).
  FakeReply& Header(std::string name, std::string value);
  // With "Expect: 100-continue", answer this reply's final status at once instead of "100 Continue".
  FakeReply& AnswerBeforeBody();

  // Streamed steps. Empty writes are skipped (an empty chunk would end the body).
  // One write of `bytes` (sent in chunks of at most 1 MiB).
  FakeReply& Write(std::string bytes);
  // `bytes` written as several writes, cut at the given ascending byte offsets.
  FakeReply& WriteSplit(std::string_view bytes, const std::vector<size_t>& cuts);
  // `bytes` written one byte a write.
  FakeReply& WriteEachByte(std::string_view bytes);
  // One event: "data: " + payload + "\n\n".
  FakeReply& Event(std::string_view payload);
  // The end marker event "data: [DONE]".
  FakeReply& Done();
  // A comment line followed by a blank line (": " + text), as servers send to keep a stream alive.
  FakeReply& Comment(std::string_view text);
  FakeReply& Pause(std::chrono::milliseconds duration);
  // Holds the stream until `ready` returns true (polled every millisecond) or `limit` has passed, whichever
  // comes first; the stream then goes on. Lets a test act between two writes (e.g. once a chunk arrived).
  FakeReply& WaitUntil(std::function<bool()> ready, std::chrono::milliseconds limit = std::chrono::seconds(5));
  // Ends the connection here; later steps are not run.
  FakeReply& Close() { return End(ConnectionEnd::kClose); }
  FakeReply& Reset() { return End(ConnectionEnd::kReset); }

  int status() const { return status_; }
  bool streamed() const { return streamed_; }

 private:
  friend class FakeChatServer;
  FakeReply& End(ConnectionEnd end);

  int status_ = 200;
  std::vector<std::pair<std::string, std::string>> headers_;
  std::string content_type_;
  std::string body_;
  bool streamed_ = false;
  bool answer_before_body_ = false;
  std::optional<ConnectionEnd> drop_;
  std::vector<Step> steps_;
};

// What the server received for one request.
struct RecordedRequest {
  std::string method;
  std::string target;  // path and query as sent
  // Header lines in the order sent, names as spelled by the client, values without the leading blanks.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // empty when the reply answered before the body
  std::chrono::steady_clock::time_point received_at;

  // The first value of the header `name` (compared without regard to ASCII case), or none.
  std::optional<std::string> Header(std::string_view name) const;
  // "Name: value" for every header, in order.
  std::vector<std::string> HeaderLines() const;
  // The body parsed as JSON; throws nlohmann::json::parse_error when it is not JSON.
  nlohmann::json JsonBody() const { return nlohmann::json::parse(body); }
};

class FakeChatServer {
 public:
  // Starts listening at once; throws std::runtime_error when no port can be bound.
  FakeChatServer();
  // Stops the server: pending pauses and waits of streamed replies end at once.
  ~FakeChatServer();
  FakeChatServer(const FakeChatServer&) = delete;
  FakeChatServer& operator=(const FakeChatServer&) = delete;

  int port() const;
  // "http://127.0.0.1:<port>"
  std::string Url() const;
  // Url() + "/v1": a provider base URL; the provider then posts to "/v1/chat/completions".
  std::string BaseUrl() const { return Url() + "/v1"; }

  // Queues a reply for the next request that finds no earlier reply waiting.
  void Enqueue(FakeReply reply);
  // Replies not yet taken.
  size_t pending_replies() const;

  // Copies of the requests received so far, oldest first.
  std::vector<RecordedRequest> Requests() const;
  // Empties the bodies of the requests received so far (a model's requests carry the whole conversation): a
  // long-lived server whose user never reads them does not hold every one.
  void ForgetRequestBodies();
  size_t request_count() const;
  // Waits until at least `count` requests have arrived; false on time-out.
  bool WaitForRequests(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

 private:
  class Server;
  using Connection = internal::FakeConnection;

  void BeginRequest(Connection& connection, const httplib::Request& request);
  void Handle(const httplib::Request& request, httplib::Response& response);
  void StartStream(Connection& connection, httplib::Response& response);
  // Sleeps up to `duration`; false when the server is stopping.
  bool SleepUnlessStopping(std::chrono::milliseconds duration);

  std::unique_ptr<LocalHttpServer> http_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<FakeReply> replies_;
  std::vector<RecordedRequest> requests_;
  bool stopping_ = false;
};

// "data: " + payload + "\n\n"
std::string SseData(std::string_view payload);

// JSON texts of typical chat-completions answers, for scripting replies.
struct ChatChunkJson {
  // One streamed chunk whose first choice's delta holds "content".
  static std::string Text(std::string_view content);
  // One streamed chunk whose delta holds "reasoning_content".
  static std::string Reasoning(std::string_view reasoning);
  // One streamed chunk with one tool-call delta; empty id, name or arguments are left out of the delta.
  static std::string ToolCall(int index, std::string_view id, std::string_view name, std::string_view arguments);
  // One streamed chunk with an empty delta and the given finish reason.
  static std::string Finish(std::string_view reason);
  // The usage-only chunk that ends a stream asked for with "include_usage" (empty "choices").
  static std::string Usage(uint32_t prompt_tokens, uint32_t completion_tokens, uint32_t cached_tokens = 0);
  // A whole blocking reply: one choice with the message's content (null when empty), optional tool calls
  // (objects {"id","type":"function","function":{"name","arguments"}}) and the usage.
  static std::string Completion(std::string_view content, std::string_view finish_reason,
                                const nlohmann::json& tool_calls = nlohmann::json::array(),
                                uint32_t prompt_tokens = 0, uint32_t completion_tokens = 0);
};

}  // namespace borvik::testing
