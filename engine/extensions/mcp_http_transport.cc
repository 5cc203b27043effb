/*
 * Carries MCP messages as HTTP POSTs through libcurl and reads the reply either as one JSON body
 * or as a server-sent event stream. Send fills an HttpResponseContext that the curl callbacks
 * share: the header callback settles content type, session id and declared length, and the write
 * callback then collects the body or feeds stream bytes through line and event assembly. Finished
 * events are sorted into the awaited reply, server requests to answer, and messages for the
 * progress function. Notifications and answers go through Post, which ignores the response. The
 * session id learnt from the initialize reply is kept under a mutex and sent with later messages.
 */
#include "extensions/mcp_http_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

#include "base/curl_retry.h"
#include "base/json_parse.h"
#include "base/string_util.h"
#include "extensions/mcp_incoming.h"

namespace borvik {
namespace {

// These two apply to requests sent by Send; Post makes a single attempt.
constexpr int32_t kMaxPostAttempts = 3;
constexpr int32_t kFirstRetryDelayMs = 1000;

// Strips blanks at both ends and the line ending that libcurl leaves on a header line, so "
// abc\r\n" becomes "abc". A value of nothing but blanks gives an empty string.
std::string TrimHeaderValue(std::string_view value) {
  std::size_t begin = 0;
  while (begin < value.size() && (value[begin] == ' ' || value[begin] == '\t')) ++begin;
  std::size_t end = value.size();
  while (end > begin &&
         (value[end - 1] == ' ' || value[end - 1] == '\t' || value[end - 1] == '\r' || value[end - 1] == '\n')) {
    --end;
  }
  return std::string(value.substr(begin, end - begin));
}

// The search is case-sensitive, so callers must pass the value already in lower case.
void SetContentType(HttpResponseContext& context, std::string content_type) {
  context.content_type = std::move(content_type);
  context.is_event_stream = context.content_type.find("text/event-stream") != std::string::npos;
}

// libcurl passes one complete header line at a time, without a terminating null. Header names are
// matched on a lower-case copy because HTTP ignores their case; lines that match none of the three
// names, such as the status line, are just accepted.
size_t McpHeaderCallback(char* data, size_t size, size_t count, void* userdata) {
  auto* context = static_cast<HttpResponseContext*>(userdata);
  const size_t n = size * count;
  const std::string_view line(data, n);
  const std::string lower = AsciiLower(line);
  constexpr std::string_view kContentType = "content-type:";
  constexpr std::string_view kSessionId = "mcp-session-id:";
  constexpr std::string_view kContentLength = "content-length:";
  if (lower.starts_with(kContentLength)) {
    const std::string value = TrimHeaderValue(std::string_view(lower).substr(kContentLength.size()));
    // The whole value must be a number. For "12x" from_chars stores 12 and stops at the x, so the
    // length is set back to 0, which means undeclared; the write callback still enforces the limit
    // on what arrives.
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), context->declared_length);
    if (error != std::errc() || end != value.data() + value.size()) {
      context->declared_length = 0;
    } else if (context->declared_length > context->max_reply_bytes) {
      // Refused before any of it is read; ending the headers short ends the transfer.
      context->too_large = true;
      return 0;
    }
  } else if (lower.starts_with(kContentType)) {
    SetContentType(*context, TrimHeaderValue(std::string_view(lower).substr(kContentType.size())));
  } else if (lower.starts_with(kSessionId)) {
    // The session id is the server's own token: keep its case.
    context->session_id = TrimHeaderValue(line.substr(kSessionId.size()));
  }
  return n;
}

// Returning short ends the transfer: once the reply is in (a server may keep the stream open after it), and when
// the body outgrows the limit.
size_t McpWriteCallback(char* data, size_t size, size_t count, void* userdata) {
  auto* context = static_cast<HttpResponseContext*>(userdata);
  const size_t n = size * count;
  // A reply that ends within the limit is taken, whatever follows it in the same block.
  const size_t taken = std::min(n, context->max_reply_bytes - context->received);
  // With a limit of 10, 8 bytes received and a block of 5, only 2 are taken and the shortfall
  // marks the reply as too large below. The subtraction cannot wrap, because received grows only
  // by taken and so never passes the limit.
  context->received += taken;
  if (context->is_event_stream) {
    consume_sse_chunk(*context, std::string_view(data, taken), false);
    // This comes before the size check, so a reply completed by the bytes taken counts even if the
    // block ran over the limit. libcurl reports the short return as CURLE_WRITE_ERROR, which Send
    // accepts when finished is set.
    if (context->finished) return 0;
  } else {
    // Reserves once, before the first bytes. The header callback has already refused a declared
    // length above the limit, so the server cannot force a larger allocation here.
    if (context->body.empty() && context->declared_length > 0) context->body.reserve(context->declared_length);
    context->body.append(data, taken);
  }
  if (taken < n) {
    context->too_large = true;
    return 0;
  }
  return n;
}

// Without a write function libcurl would print the response body to standard output.
size_t DiscardCallback(char* /*data*/, size_t size, size_t count, void* /*userdata*/) { return size * count; }

// Takes one line without its line feed. A blank line closes the event, data lines are collected,
// and other fields or comments are skipped. Several data lines of one event are joined with line
// feeds, so "data: [1," and "data: 2]" give "[1,", a line feed and "2]", which still parses as one
// value.
void ProcessSseLine(HttpResponseContext& context, std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty()) {
    maybe_finish_sse_event(context);
    return;
  }
  if (!line.starts_with("data:")) return;
  std::string_view text = line.substr(5);
  if (text.starts_with(' ')) text.remove_prefix(1);
  if (!context.event_data.empty()) context.event_data += '\n';
  context.event_data.append(text);
}

// Exceptions from the progress function are logged and dropped here, because this can run inside
// curl's write callback and must not unwind through C code.
void HandOver(HttpResponseContext& context, const nlohmann::json& value) {
  if (!context.progress) return;
  try {
    context.progress(value);
  } catch (const std::exception& e) {
    if (context.logger) {
      context.logger->warn("MCP progress callback error: {}", PrintablePeerText(e.what(), kShownPeerMessageBytes));
    }
  }
}

}  // namespace

// Runs at each blank line and once more at the end of the stream. With no data collected it does
// nothing, so repeated blank lines are harmless, and a reply already found is not overwritten.
void maybe_finish_sse_event(HttpResponseContext& context) {
  if (context.event_data.empty() || context.finished) return;
  // nlohmann's parser rejects ill-formed UTF-8, so the text is repaired first rather than losing
  // the whole event.
  if (!IsValidUtf8(context.event_data)) context.event_data = ToValidUtf8(context.event_data);
  nlohmann::json value;
  try {
    value = ParseJson(context.event_data);
  } catch (const nlohmann::json::exception& e) {
    // An event that cannot be parsed is normally dropped and the stream goes on. If it is the
    // reply to this request, nested too deeply, no other will come, so the wait ends and Send
    // throws the saved text.
    if (IsTooDeepMcpReply(context.event_data, context.request_id)) {
      context.unreadable_reply = e.what();
      context.finished = true;
    }
    context.event_data.clear();
    return;
  }
  // Cleared before the value is dispatched, since the next event's data lines would otherwise be
  // appended to this text.
  context.event_data.clear();
  switch (ClassifyMcpIncoming(value, context.request_id)) {
    case McpIncoming::kReply:
      context.reply = std::move(value);
      context.finished = true;
      return;
    case McpIncoming::kRequest:
      // The server may hold the reply back until it has this answer, so it goes out at once.
      if (context.logger) {
        context.logger->debug("MCP server request in stream: {}", PrintablePeerText(McpMethodOf(value)));
      }
      // Posts the answer as a separate transfer from within this one, so reading the stream pauses
      // until that finishes.
      if (context.answer) context.answer(AnswerMcpServerRequest(value));
      return;
    case McpIncoming::kStrayReply:
      if (context.logger) {
        context.logger->debug("MCP reply to another request dropped: id={}", PrintablePeerText(value["id"].dump()));
      }
      return;
    case McpIncoming::kNotification:
    case McpIncoming::kNotAnObject:
      HandOver(context, value);
      return;
  }
}

// Blocks may split the stream anywhere, so bytes are buffered and only complete lines are
// processed: "data: {" followed by "}\n\n" yields one event on the second call. Processing stops
// once the reply is found. Pass final as true when no more bytes will come.
void consume_sse_chunk(HttpResponseContext& context, std::string_view bytes, bool final) {
  context.pending_stream_text.Append(bytes);
  while (!context.finished) {
    const std::optional<std::string_view> line = context.pending_stream_text.NextLine();
    if (!line) break;
    ProcessSseLine(context, *line);
  }
  if (!final) return;
  // A server may end the stream without a last line feed or blank line; the leftover text is then
  // treated as a line and the open event is closed.
  std::string rest = context.pending_stream_text.TakeRest();
  if (!context.finished && !rest.empty()) {
    std::string_view line = rest;
    if (line.ends_with('\r')) line.remove_suffix(1);
    // An empty rest would end the event here too; the finish below does the same.
    if (!line.empty()) ProcessSseLine(context, line);
  }
  maybe_finish_sse_event(context);
}

HttpTransport::HttpTransport(std::string server_url, std::string bearer_token, int32_t timeout_sec,
                             std::shared_ptr<spdlog::logger> logger, std::size_t max_reply_bytes)
    : server_url_(std::move(server_url)),
      bearer_token_(std::move(bearer_token)),
      timeout_sec_(timeout_sec),
      logger_(std::move(logger)),
      max_reply_bytes_(max_reply_bytes) {
  if (logger_) {
    if (!bearer_token_.empty()) {
      logger_->info("HttpTransport initialized with server: {} (with Bearer authentication)", server_url_);
    } else {
      logger_->info("HttpTransport initialized with server: {}", server_url_);
    }
  }
}

// Returns a copy made under the lock, since Send on another thread may replace the id meanwhile.
std::string HttpTransport::session_id() const {
  std::lock_guard<std::mutex> lock(session_mutex_);
  return session_id_;
}

// Takes session_mutex_ through session_id(), so it must not be called with that mutex held. Before
// a handshake has supplied an id, the session header is left out.
std::vector<std::string> HttpTransport::BaseHeaders() const {
  std::vector<std::string> headers{"Content-Type: application/json", "Accept: application/json, text/event-stream"};
  const std::string session = session_id();
  if (!session.empty()) headers.push_back("Mcp-Session-Id: " + session);
  return headers;
}

nlohmann::json HttpTransport::Send(const nlohmann::json& request, const std::vector<std::string>& extra_headers,
                                   ProgressFunction progress, CancelFunction cancel) {
  // Only an object is a request; value() refuses anything else with the JSON library's type error.
  const bool is_initialize = request.value("method", std::string()) == "initialize";

  // The callbacks hold this context's address, so it has to stay in place until the transfer is
  // over; a retry resets it by assignment instead of making another.
  HttpResponseContext context;
  context.progress = std::move(progress);
  context.request_id = request.value("id", nlohmann::json());
  // Runs inside the transfer's write callback, which nothing may leave by an exception.
  context.answer = [this](const nlohmann::json& answer) {
    try {
      Post(answer, "MCP answer");
    } catch (const std::exception& e) {
      if (logger_) logger_->warn("MCP answer transport error: {}", e.what());
    }
  };
  context.logger = logger_;
  context.max_reply_bytes = max_reply_bytes_;
  // Serialized once for all attempts. libcurl does not copy the post fields or the header list, so
  // both locals must outlive the transfer.
  const std::string body = request.dump();

  CurlSlist headers;
  try {
    // Empty extra headers are skipped, and the bearer token is added last. Running out of memory
    // is turned into the runtime_error that this function's other transport failures use.
    for (const std::string& line : BaseHeaders()) headers.Append(line);
    for (const std::string& line : extra_headers) {
      if (!line.empty()) headers.Append(line);
    }
    if (!bearer_token_.empty()) headers.Append("Authorization: Bearer " + bearer_token_);
  } catch (const std::bad_alloc&) {
    throw std::runtime_error("Failed to append CURL header");
  }

  CurlRetryOptions options;
  options.max_attempts = kMaxPostAttempts;
  options.base_delay_ms = kFirstRetryDelayMs;
  options.operation = "MCP request";
  options.logger = logger_;
  options.should_cancel = cancel;
  options.retry_on_network_errors = true;
  options.backoff_wait = backoff_wait_;

  // Starts from a fresh context so that partial text, byte counts or a session id from a failed
  // attempt cannot leak into the next. If 400 bytes arrived before the failure, the next attempt
  // counts from 0 again. The callbacks and the request id are moved across first, as the
  // assignment would otherwise discard them.
  CurlRetryResult outcome = PerformCurlWithRetry(options, [&](CurlHandle& handle, int32_t /*attempt*/) {
    HttpResponseContext fresh;
    fresh.progress = std::move(context.progress);
    fresh.request_id = std::move(context.request_id);
    fresh.answer = std::move(context.answer);
    fresh.logger = logger_;
    fresh.max_reply_bytes = max_reply_bytes_;
    context = std::move(fresh);
    CURL* curl = handle.get();
    curl_easy_setopt(curl, CURLOPT_URL, server_url_.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &McpWriteCallback);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &context);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &McpHeaderCallback);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &context);
    // Limits the transfer as a whole, including the time an event stream stays open; libcurl takes
    // 0 as no limit.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(timeout_sec_));
  });

  if (context.content_type.empty() && outcome.handle) {
    const char* reported = nullptr;
    // The reported string belongs to the curl handle, so it is copied in lower case while outcome
    // still holds that handle.
    if (curl_easy_getinfo(outcome.handle.get(), CURLINFO_CONTENT_TYPE, &reported) == CURLE_OK && reported != nullptr) {
      SetContentType(context, AsciiLower(reported));
    }
  }

  // Checked before the curl code, because the callbacks stop an oversized transfer by returning
  // short and it would otherwise surface as a general write error.
  if (context.too_large) {
    if (logger_) {
      logger_->warn("MCP reply from {} exceeds {} bytes; the request fails",
                    PrintablePeerText(server_url_, kShownPeerMessageBytes), max_reply_bytes_);
    }
    throw std::runtime_error(McpReplyTooLargeMessage(max_reply_bytes_));
  }
  const CURLcode code = outcome.code;
  // A write error with finished set is the write callback's own early stop after the reply, so it
  // counts as success. Any other code throws, with cancellation given its own message.
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && context.finished)) {
    if (code == CURLE_ABORTED_BY_CALLBACK) {
      if (logger_) logger_->info("MCP request cancelled by caller");
      throw std::runtime_error("MCP request cancelled by caller");
    }
    throw std::runtime_error(std::string("Request failed: ") + curl_easy_strerror(code));
  }

  // Only an initialize request can set the session, and only after its transfer went through, so a
  // failed handshake leaves the earlier id in place.
  if (is_initialize && !context.session_id.empty()) {
    std::lock_guard<std::mutex> lock(session_mutex_);
    session_id_ = context.session_id;
  }

  if (context.is_event_stream) {
    // The stream closed before a reply was recognised, so the buffered remainder gets a last
    // chance; if it does not hold the reply to this request, the request fails.
    if (!context.finished) consume_sse_chunk(context, {}, true);
    if (!context.finished) throw std::runtime_error(std::string("Request failed: ") + curl_easy_strerror(code));
    // An unreadable reply also sets finished but leaves reply unset, so this check must come
    // before the return.
    if (!context.unreadable_reply.empty()) throw std::runtime_error(context.unreadable_reply);
    return std::move(context.reply);
  }
  // A plain JSON body is parsed only here, after the transfer; parse errors, including one for an
  // empty body, go to the caller.
  if (!IsValidUtf8(context.body)) context.body = ToValidUtf8(context.body);
  return ParseJson(context.body);
}

// The message has no id, so no reply is expected. Null params are left out of it.
void HttpTransport::SendNotification(const std::string& method, const nlohmann::json& params) {
  nlohmann::json message = {{"jsonrpc", "2.0"}, {"method", method}};
  if (!params.is_null()) message["params"] = params;
  Post(message, "MCP notification");
}

// Sends one message and ignores the response body. It can run inside the write callback of a Send
// still in progress, so it uses a transfer of its own and touches nothing of that request's
// context.
void HttpTransport::Post(const nlohmann::json& message, const char* label) {
  const std::string body = message.dump();

  CurlSlist headers;
  try {
    for (const std::string& line : BaseHeaders()) headers.Append(line);
    if (!bearer_token_.empty()) headers.Append("Authorization: Bearer " + bearer_token_);
  } catch (const std::bad_alloc&) {
    throw std::runtime_error("Failed to append CURL header");
  }

  CurlRetryOptions options;
  // With a single attempt there is no retry delay to hold up a stream that is waiting for this
  // answer.
  options.max_attempts = 1;
  options.operation = label;
  options.logger = logger_;
  const CurlRetryResult outcome = PerformCurlWithRetry(options, [&](CurlHandle& handle, int32_t /*attempt*/) {
    CURL* curl = handle.get();
    curl_easy_setopt(curl, CURLOPT_URL, server_url_.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &DiscardCallback);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(timeout_sec_));
  });
  // A transfer failure is logged and not thrown, so callers cannot tell from the return whether
  // the message arrived.
  if (outcome.code != CURLE_OK && logger_) {
    logger_->warn("{} transport error: {}", label, curl_easy_strerror(outcome.code));
  }
}

}  // namespace borvik
