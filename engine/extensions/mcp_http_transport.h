#pragma once

#include <spdlog/logger.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/line_buffer.h"
#include "extensions/mcp_transport.h"

namespace borvik {

// The receiving state of one HTTP exchange, written by the transfer callbacks; reset before every attempt.
struct HttpResponseContext {
  std::string body;
  std::string content_type;  // lower-cased and trimmed
  bool is_event_stream = false;
  bool finished = false;  // a reply has been taken from the event stream, or found unreadable
  nlohmann::json reply;
  nlohmann::json request_id;  // the id the reply must carry; null takes the first answer of any id
  LineBuffer pending_stream_text;
  std::string event_data;
  std::string session_id;  // the "Mcp-Session-Id" response header, when the server sent one
  std::size_t max_reply_bytes = kMaxMcpReplyBytes;
  std::size_t received = 0;         // body bytes taken in
  std::size_t declared_length = 0;  // the response's Content-Length, 0 when it gave none
  // The body outgrew max_reply_bytes, or said it would: the transfer was ended.
  bool too_large = false;
  // The reply came but cannot be read (it nests too deep): the call fails with this text.
  std::string unreadable_reply;
  ITransport::ProgressFunction progress;
  // Delivers the engine's answer to a request the server made inside the stream; may be empty.
  std::function<void(const nlohmann::json&)> answer;
  std::shared_ptr<spdlog::logger> logger;
};

// Feeds stream bytes into `context`: complete events are parsed, the first answer to the request (see
// ClassifyMcpIncoming) becomes the reply, the server's own requests are answered, answers to other requests are
// dropped and every other JSON value goes to the progress function. An answer to the request that nests too
// deep to be read ends the stream too, with `unreadable_reply` saying why. `final` ends the stream. Linear in
// the bytes fed, however they are cut.
void consume_sse_chunk(HttpResponseContext& context, std::string_view bytes, bool final);
void maybe_finish_sse_event(HttpResponseContext& context);

// Posts each JSON-RPC message to one endpoint; the reply comes as a JSON body or as an event stream in which
// progress notifications may precede it. Concurrent calls are independent exchanges.
class HttpTransport : public ITransport {
 public:
  // Replaces the real pause between attempts (tests); returns false when the caller's cancel cut it short.
  using BackoffWait = std::function<bool(std::chrono::milliseconds, const std::function<bool()>&)>;

  // A reply whose body outgrows `max_reply_bytes` fails its call with McpReplyTooLargeMessage, once read that
  // far, and is not asked for again.
  HttpTransport(std::string server_url, std::string bearer_token, int32_t timeout_sec,
                std::shared_ptr<spdlog::logger> logger, std::size_t max_reply_bytes = kMaxMcpReplyBytes);

  nlohmann::json Send(const nlohmann::json& request, const std::vector<std::string>& extra_headers,
                      ProgressFunction progress, CancelFunction cancel) override;
  void SendNotification(const std::string& method, const nlohmann::json& params) override;
  void Close() override {}
  bool IsAlive() override { return true; }

  // The session a stateful server assigned in its answer to "initialize"; sent back with every later message.
  std::string session_id() const;
  void set_backoff_wait(BackoffWait wait) { backoff_wait_ = std::move(wait); }

 private:
  std::vector<std::string> BaseHeaders() const;
  // Posts one message that expects no reply (a notification, an answer to a server's request): one attempt,
  // failures logged as "<label> transport error: ...".
  void Post(const nlohmann::json& message, const char* label);

  const std::string server_url_;
  const std::string bearer_token_;
  const int32_t timeout_sec_;
  const std::shared_ptr<spdlog::logger> logger_;
  const std::size_t max_reply_bytes_;
  BackoffWait backoff_wait_;

  mutable std::mutex session_mutex_;
  std::string session_id_;
};

}  // namespace borvik
