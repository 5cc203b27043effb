/*
 * Sends chat requests to an OpenAI-style endpoint through libcurl and turns the answers into
 * responses, either whole or chunk by chunk. Both calls take the same path: build the body, have
 * the base class add headers and encrypt if a key is set, run the attempts through
 * PerformCurlWithRetry, then map the last result to a return or a ProviderError. The reply buffer
 * or StreamContext and the Retry-After seconds live on the calling function's stack; the curl
 * callbacks fill them and the retry lambdas read them. The setup lambda must reset them before an
 * attempt, and the checks after the transfer depend on their order.
 */
#include "providers/openai_provider.h"

#include "base/curl_retry.h"
#include "base/json_parse.h"
#include "base/string_util.h"
#include "providers/openai_wire.h"
#include "providers/sse_parser.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <exception>
#include <limits>
#include <string_view>
#include <tuple>
#include <utility>

namespace borvik {
namespace {

using nlohmann::json;
using RetryDecision = CurlRetryOptions::RetryDecision;

// With the base delay below, a call that keeps failing without a Retry-After waits 1000 ms, then
// 2000 ms, and then gives up.
constexpr int32_t kMaxRequestAttempts = 3;
constexpr int32_t kBaseDelayMs = 1000;
// A server that asks for more than this is not waited for: 60 is still retried, 61 goes straight
// to the caller as an error that carries the seconds.
constexpr int32_t kMaxRetryAfterSec = 60;
constexpr size_t kErrorLogPreviewBytes = 256;
constexpr size_t kStreamErrorPreviewBytes = 1024;
// A stream that delivers less than 1 byte a second for this long has stalled.
constexpr long kStreamStallSec = 60;
constexpr char kProviderName[] = "openai";
constexpr char kReplyArgumentsParseError[] = "Failed to parse tool call arguments as JSON";

// Keeps logger_ non-null, which the rest of the class relies on: it logs through the pointer
// without checking it.
std::shared_ptr<spdlog::logger> OrSilentLogger(std::shared_ptr<spdlog::logger> logger) {
  if (logger) return logger;
  return std::make_shared<spdlog::logger>("openai_provider");  // no sinks: records go nowhere
}

// Yields 0 for an empty handle and also when no HTTP answer arrived, so 0 means "no status" to the
// callers.
long ResponseStatus(CurlHandle& handle) {
  long status = 0;
  if (handle) curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
  return status;
}

// The body of a reply that is not streamed. It is bounded as a streamed reply is: its texts are part of the body, so
// a body over the bound holds more than one reply may bring, and reading on would only cost memory.
struct ReplyBody {
  std::string text;
  // Tells a body over the bound apart from a failed append: both end the transfer with the same
  // curl write error.
  bool too_large = false;
};

size_t ReplyWriteCallback(char* data, size_t size, size_t count, void* target) {
  const size_t bytes = size * count;
  auto& body = *static_cast<ReplyBody*>(target);
  // Compares against the room left instead of adding the sizes. The stored text never exceeds the
  // bound, so the subtraction cannot wrap; with 10 bytes of room, 10 are taken and 11 are refused.
  if (bytes > StreamContext::kMaxReplyBytes - body.text.size()) {
    body.too_large = true;
    return 0;  // a short count ends the transfer
  }
  try {
    body.text.append(data, bytes);
  } catch (...) {
    return 0;  // an exception must not unwind through libcurl; a short count ends the transfer instead
  }
  return bytes;
}

// Picks the Retry-After seconds out of the response headers.
size_t ReplyHeaderCallback(char* data, size_t size, size_t count, void* target) {
  const size_t bytes = size * count;
  constexpr std::string_view kName = "retry-after:";
  const std::string_view line(data, bytes);
  // libcurl passes one header line at a time, not null-terminated, so reads stay within `bytes`.
  // Lines that are not wanted must still return the full count, since a different one would abort
  // the transfer.
  if (bytes < kName.size() + 1) return bytes;
  if (AsciiLower(line.substr(0, kName.size())) != kName) return bytes;
  std::string_view value = line.substr(kName.size());
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  // std::from_chars accepts no plus sign, so "+7" is read as 7 only because the sign is dropped
  // here.
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  int32_t seconds = 0;
  // Parsing stops at the first non-digit, so "12 seconds" gives 12 and the line ending does no
  // harm. A date or a number beyond int32_t reports an error, and the target keeps the 0 set
  // before the attempt.
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  if (error == std::errc() && end != value.data() && target != nullptr) *static_cast<int32_t*>(target) = seconds;
  return bytes;
}

// Returning 0 when Consume refuses the data makes libcurl fail the transfer; the reason is then
// found in the StreamContext.
size_t StreamWriteCallback(char* data, size_t size, size_t count, void* target) {
  auto* context = static_cast<StreamContext*>(target);
  if (context == nullptr) return 0;
  return context->Consume(std::string_view(data, size * count)) ? size * count : 0;
}

bool IsRetryableStatus(long status) {
  switch (status) {
    case 408:
    case 409:
    case 429:
    case 500:
    case 502:
    case 503:
    case 504:
      return true;
    default:
      return false;
  }
}

// Whether an attempt that got an HTTP answer is worth repeating, and after how long.
RetryDecision HttpRetryDecision(CurlHandle& handle, CURLcode code, int32_t attempt, int32_t retry_after) {
  RetryDecision decision;
  // A failed transfer gets no retry from here. The blocking call leaves it to
  // retry_on_network_errors, and the streamed call judges it in its own lambda.
  if (code != CURLE_OK) return decision;
  const long status = ResponseStatus(handle);
  if (!IsRetryableStatus(status) || retry_after > kMaxRetryAfterSec) return decision;
  decision.retry = true;
  decision.message = "HTTP " + std::to_string(status);
  if (retry_after <= 0) {
    // Attempts count from 1, so the first failure shifts by 0 (1000 ms) and the second by 1 (2000
    // ms). The clamp keeps the result inside int32_t: 1000 << 20 is 1,048,576,000.
    const int shift = std::clamp(attempt - 1, 0, 20);
    decision.delay_ms = kBaseDelayMs << shift;
  } else {
    // The check above limits retry_after to 60, so the product is at most 60,000.
    decision.delay_ms = retry_after * 1000;
    decision.message += " Retry-After " + std::to_string(retry_after) + "s";
  }
  return decision;
}

// Timeouts and empty replies are left out on purpose of the callers: a blocking call does not
// repeat them, while the stream's retry lambda tests for them separately.
bool IsNetworkFailure(CURLcode code) {
  return code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_CONNECT || code == CURLE_SEND_ERROR ||
         code == CURLE_RECV_ERROR;
}

ProviderErrorKind KindOfTransferFailure(CURLcode code) {
  if (IsNetworkFailure(code)) return ProviderErrorKind::ServerError;
  if (code == CURLE_OPERATION_TIMEDOUT) return ProviderErrorKind::Timeout;
  return ProviderErrorKind::Unknown;
}

// Puts the authorization line ahead of the caller's lines, in the order BuildRequestHeadersAndBody
// keeps. An empty key still produces the line, with nothing after "Bearer ".
std::vector<std::string> RequestHeaderLines(const std::string& api_key, const std::vector<std::string>& extra) {
  std::vector<std::string> lines;
  lines.reserve(extra.size() + 1);
  lines.push_back("Authorization: Bearer " + api_key);
  lines.insert(lines.end(), extra.begin(), extra.end());
  return lines;
}

// The transfer options shared by both calls.
void SetRequestOptions(CurlHandle& handle, const std::string& url, const CurlSlist& headers,
                       const std::string& body, int32_t* retry_after) {
  CURL* curl = handle.get();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  // libcurl keeps only the pointer to the body, and likewise to the header list, so both must
  // outlive the transfer. The explicit size below is needed because ciphertext may contain zero
  // bytes, at which a string length would stop.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &ReplyHeaderCallback);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, retry_after);
  // Zero turns libcurl's DNS cache off, so a new connection resolves the host again instead of
  // reusing an old address.
  curl_easy_setopt(curl, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
}

ToolCall ReadToolCall(const json& element, const std::shared_ptr<spdlog::logger>& logger) {
  ToolCall call;
  call.id = element.value("id", std::string());  // throws unless the element is an object
  auto function = element.find("function");
  if (function == element.end() || !function->is_object()) return call;
  call.name = function->value("name", std::string());
  auto arguments = function->find("arguments");
  if (arguments == function->end()) return call;
  // The arguments arrive as a string that itself holds JSON, hence the second parse. Anything but
  // a string throws here. The parsed value need not be an object: the text "42" becomes the number
  // 42.
  const std::string text = arguments->get<std::string>();
  call.arguments = ParseJson(text, /*allow_exceptions=*/false);
  if (call.arguments.is_discarded()) {
    call.parse_failed = true;
    call.parse_error = kReplyArgumentsParseError;
    // A discarded value is not valid JSON, so an ordinary object takes its place; parse_failed is
    // what marks the call as broken.
    call.arguments = json{{"_error", kReplyArgumentsParseError}};
    logger->error("Failed to parse tool call arguments for {} (id={}, bytes={})", PrintablePeerText(call.name),
                  PrintablePeerText(call.id), text.size());
  }
  return call;
}

ChatCompletionResponse ReadReply(const std::string& body, const std::shared_ptr<spdlog::logger>& logger) {
  logger->debug("Received response from OpenAI API: {}", body);
  json reply = ParseJsonLenient(body);
  if (reply.is_discarded()) reply = ParseJson(body);  // throws, saying what is wrong with it
  ChatCompletionResponse response;
  if (!reply.is_object()) return response;

  auto choices = reply.find("choices");
  // empty() is also true for null, so "choices": null is skipped like an empty array, while a
  // non-empty object goes on to at(0) and throws.
  if (choices != reply.end() && !choices->empty()) {
    const json& choice = choices->at(0);  // throws unless choices is an array
    if (choice.is_object()) {
      auto message = choice.find("message");
      if (message != choice.end() && message->is_object()) {
        auto content = message->find("content");
        if (content != message->end() && content->is_string()) response.content = content->get<std::string>();
        auto reasoning = message->find("reasoning");
        // Falls back to the second field name when the first is missing or not a string, so a null
        // "reasoning" does not hide "reasoning_content".
        if (reasoning == message->end() || !reasoning->is_string()) reasoning = message->find("reasoning_content");
        if (reasoning != message->end() && reasoning->is_string()) {
          response.reasoning = reasoning->get<std::string>();
        }
        auto tool_calls = message->find("tool_calls");
        if (tool_calls != message->end() && tool_calls->is_array()) {
          for (const json& element : *tool_calls) response.tool_calls.push_back(ReadToolCall(element, logger));
        }
      }
      auto finish = choice.find("finish_reason");
      if (finish != choice.end()) response.finish_reason = finish->get<std::string>();
    }
  }

  // Read outside the choices block, so a reply that carries only usage still reports its token
  // counts.
  auto usage = reply.find("usage");
  if (usage != reply.end() && usage->is_object()) response.usage = ReadOpenAIUsage(*usage);
  return response;
}

}  // namespace

// The base URL is used exactly as given, without trimming: one that ends in "/" leads to
// "//chat/completions" in the request.
OpenAIProvider::OpenAIProvider(std::string api_key, std::string base_url, int32_t timeout,
                               std::shared_ptr<spdlog::logger> logger)
    : api_key_(std::move(api_key)),
      base_url_(base_url.empty() ? std::string(kDefaultOpenAIBaseUrl) : std::move(base_url)),
      timeout_(timeout),
      logger_(OrSilentLogger(std::move(logger))) {
  logger_->info("OpenAIProvider initialized with base_url: {}", base_url_);
}

ChatCompletionResponse OpenAIProvider::ChatCompletion(const ChatCompletionRequest& request,
                                                      const std::vector<std::string>& extra_headers,
                                                      const CancelPredicate& should_cancel) {
  std::string body = build_openai_body(request, /*stream=*/false);
  logger_->debug("Sending request to OpenAI API: {}", body);
  auto prepared =
      BuildRequestHeadersAndBody(std::move(body), RequestHeaderLines(api_key_, extra_headers), logger_, false);
  // Both references point into `prepared`, which has to stay in scope until the last attempt is
  // over because libcurl does not copy what they refer to.
  const CurlSlist& headers = std::get<0>(prepared);
  const std::string& send_body = std::get<1>(prepared);
  const std::string url = base_url_ + "/chat/completions";

  ReplyBody reply;
  std::string& response_body = reply.text;
  int32_t retry_after = 0;
  CurlRetryOptions options;
  options.max_attempts = kMaxRequestAttempts;
  options.base_delay_ms = kBaseDelayMs;
  options.operation = "OpenAI API";
  options.logger = logger_;
  options.should_cancel = should_cancel;
  // Nothing reaches the caller before this function returns, so a lost connection can be retried
  // without anything being seen twice.
  options.retry_on_network_errors = true;
  options.backoff_wait = backoff_wait_;
  options.retry_decision = [&](CurlHandle& handle, CURLcode code, int32_t attempt) {
    if (reply.too_large) return CurlRetryOptions::RetryDecision{};  // the same reply would come again
    return HttpRetryDecision(handle, code, attempt, retry_after);
  };
  CurlRetryResult result = PerformCurlWithRetry(options, [&](CurlHandle& handle, int32_t /*attempt*/) {
    // Without this reset, the body of a failed attempt would stand in front of the next reply, and
    // an old Retry-After would set a later wait.
    response_body.clear();
    reply.too_large = false;
    retry_after = 0;
    SetRequestOptions(handle, url, headers, send_body, &retry_after);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, &ReplyWriteCallback);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(handle.get(), CURLOPT_TIMEOUT, static_cast<long>(timeout_));
  });

  const long status = result.code == CURLE_OK ? ResponseStatus(result.handle) : 0;
  const bool failed = result.code != CURLE_OK || status >= 400;
  // A cancel that cut a back-off wait short leaves the failed attempt before it as the result; the caller
  // asked to stop, so it gets the cancelled answer rather than that attempt's error.
  if (result.code == CURLE_ABORTED_BY_CALLBACK || (failed && should_cancel && should_cancel())) {
    logger_->info("OpenAI request cancelled by caller");
    return {};
  }
  // Has to come before the general transfer check: the refused write also sets result.code, and
  // would otherwise be reported as an Unknown failure.
  if (reply.too_large) {
    throw ProviderError(ProviderErrorKind::ReplyTooLarge, 0, ReplyTooLargeMessage(), kProviderName);
  }
  if (result.code != CURLE_OK) {
    throw ProviderError(KindOfTransferFailure(result.code), 0,
                        std::string("Request failed: ") + curl_easy_strerror(result.code), kProviderName);
  }
  if (status >= 400) {
    // The body takes part in the classification: a 400 that speaks of the maximum context length
    // becomes ContextOverflow.
    const ProviderErrorKind kind = ClassifyHttpError(static_cast<int>(status), response_body);
    if (retry_after < 1) {
      logger_->error("OpenAI API HTTP {}: {}", status, PrintablePeerText(response_body, kErrorLogPreviewBytes));
    } else {
      logger_->warn("OpenAI API HTTP {}: rate limited, retry-after={}s", status, retry_after);
    }
    ProviderError error(kind, static_cast<int32_t>(status),
                        "OpenAI API error (HTTP " + std::to_string(status) + "): " + response_body, kProviderName);
    error.retry_after = retry_after;
    throw error;
  }
  return ReadReply(response_body, logger_);
}

void OpenAIProvider::ChatCompletionStream(const ChatCompletionRequest& request, const ChunkCallback& on_chunk,
                                          const std::vector<std::string>& extra_headers,
                                          const CancelPredicate& should_cancel) {
  std::string body = build_openai_body(request, /*stream=*/true);
  logger_->debug("Sending streaming request to OpenAI API");
  StreamContext context;
  context.on_chunk = on_chunk;
  context.logger = logger_;
  auto prepared =
      BuildRequestHeadersAndBody(std::move(body), RequestHeaderLines(api_key_, extra_headers), logger_, true);
  const CurlSlist& headers = std::get<0>(prepared);
  const std::string& send_body = std::get<1>(prepared);
  const std::string url = base_url_ + "/chat/completions";

  int32_t retry_after = 0;
  CurlRetryOptions options;
  options.max_attempts = kMaxRequestAttempts;
  options.base_delay_ms = kBaseDelayMs;
  options.operation = "OpenAI streaming API";
  options.logger = logger_;
  options.should_cancel = should_cancel;
  // Chunks cannot be taken back once delivered, which is why the order of the tests in the lambda
  // matters.
  options.retry_on_network_errors = false;  // the decision below handles them, as long as nothing went out
  options.backoff_wait = backoff_wait_;
  options.retry_decision = [&](CurlHandle& handle, CURLcode code, int32_t attempt) {
    RetryDecision decision;
    if (context.delivered) return decision;  // what the caller has seen must never be repeated
    // Sets no delay, which leaves the wait to the retry helper's own back-off from base_delay_ms.
    if (IsNetworkFailure(code) || code == CURLE_OPERATION_TIMEDOUT) {
      decision.retry = true;
      decision.message = curl_easy_strerror(code);
      return decision;
    }
    decision = HttpRetryDecision(handle, code, attempt, retry_after);
    if (decision.retry) return decision;
    // A body cut short before anything of it was handed out is as good as a failed connection.
    const bool cut_short = (code == CURLE_OK && ResponseStatus(handle) < 400) || code == CURLE_PARTIAL_FILE ||
                           code == CURLE_GOT_NOTHING;
    // The status test above keeps error bodies out, as they have no end marker either. A reply of
    // nothing but keep-alive comments is retried here; a callback that threw is not.
    if (cut_short && !context.complete() && context.callback_error.empty()) {
      decision.retry = true;
      decision.message = "stream ended before its end marker";
    }
    return decision;
  };
  CurlRetryResult result = PerformCurlWithRetry(options, [&](CurlHandle& handle, int32_t /*attempt*/) {
    context.ResetForAttempt();
    retry_after = 0;
    SetRequestOptions(handle, url, headers, send_body, &retry_after);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, &StreamWriteCallback);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &context);
    // A long stream is legitimate, so timeout_ is not applied here. Only a stall ends the
    // transfer, as CURLE_OPERATION_TIMEDOUT: retried before the first chunk, a Timeout error after
    // it.
    curl_easy_setopt(handle.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle.get(), CURLOPT_LOW_SPEED_TIME, kStreamStallSec);
  });

  // Tested ahead of the callback check because an oversized reply also leaves its message in
  // callback_error.
  if (result.code != CURLE_OK && context.too_large) {
    throw ProviderError(ProviderErrorKind::ReplyTooLarge, 0, context.callback_error, kProviderName);
  }
  if (result.code != CURLE_OK && !context.callback_error.empty()) {
    throw ProviderError(ProviderErrorKind::Unknown, 0, "Streaming callback failed: " + context.callback_error,
                        kProviderName);
  }
  const long status = result.code == CURLE_OK ? ResponseStatus(result.handle) : 0;
  // A stream that reached its end is not treated as cancelled, even if the predicate has turned
  // true by now.
  const bool failed = result.code != CURLE_OK || status >= 400 || !context.complete();
  if (result.code == CURLE_ABORTED_BY_CALLBACK || (failed && should_cancel && should_cancel())) {
    logger_->info("OpenAI streaming request cancelled by caller");
    return;
  }
  if (result.code != CURLE_OK) {
    throw ProviderError(KindOfTransferFailure(result.code), 0,
                        "Streaming request failed (URL: " + url + "): " + curl_easy_strerror(result.code),
                        kProviderName);
  }
  if (status > 399) {
    const std::string& raw = context.raw_body;
    const std::string preview =
        raw.size() <= kStreamErrorPreviewBytes ? raw : Utf8SafeSubstring(raw, 0, kStreamErrorPreviewBytes) + "...";
    // Classifies the whole body rather than the preview, so a telling phrase beyond the first 1024
    // bytes still counts.
    const ProviderErrorKind kind = ClassifyHttpError(static_cast<int>(status), raw);
    if (retry_after < 1) {
      logger_->error("OpenAI streaming HTTP {}: {}", status, PrintablePeerText(raw, kStreamErrorPreviewBytes));
    } else {
      logger_->warn("OpenAI streaming HTTP {}: rate limited, retry-after={}s", status, retry_after);
    }
    ProviderError error(kind, static_cast<int32_t>(status),
                        "OpenAI streaming API error (HTTP " + std::to_string(status) + "): " + preview,
                        kProviderName);
    error.retry_after = retry_after;
    throw error;
  }
  // Reached when chunks were already handed out or the attempts ran out; the caller must not take
  // the partial text for a whole answer.
  if (!context.complete()) {
    throw ProviderError(ProviderErrorKind::ServerError, 0,
                        "Streaming request failed (URL: " + url + "): stream ended before its end marker",
                        kProviderName);
  }
}

}  // namespace borvik
