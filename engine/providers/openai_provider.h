#pragma once

#include "providers/llm_provider.h"

#include <spdlog/logger.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace borvik {

// Base URL used when a provider is configured without one.
inline constexpr char kDefaultOpenAIBaseUrl[] = "https://api.openai.com/v1";

// A client of an OpenAI-style chat-completions API (the OpenAI service and every compatible one). Requests
// go to `base_url` + "/chat/completions"; each call makes up to 3 attempts.
class OpenAIProvider : public LLMProvider {
 public:
  // The wait between two attempts; returns false when `should_cancel` (which may be empty) ended it early.
  using BackoffWait =
      std::function<bool(std::chrono::milliseconds delay, const std::function<bool()>& should_cancel)>;

  // An empty `base_url` means kDefaultOpenAIBaseUrl. `timeout` (seconds, 0 for none) limits each attempt of a
  // blocking call. `logger` may be null.
  OpenAIProvider(std::string api_key, std::string base_url, int32_t timeout, std::shared_ptr<spdlog::logger> logger);

  // Blocking call. A cancelled call returns an empty response. Throws ProviderError for HTTP and transfer
  // failures, nlohmann::json exceptions when a successful reply cannot be read, std::runtime_error when the
  // request cannot be built.
  ChatCompletionResponse ChatCompletion(const ChatCompletionRequest& request,
                                        const std::vector<std::string>& extra_headers,
                                        const CancelPredicate& should_cancel) override;

  // Streamed call: chunks go to `on_chunk` on this thread as they arrive. Failures are retried only while
  // nothing has been handed out. A cancelled call returns normally. Throws ProviderError for HTTP, transfer
  // and callback failures, and when the stream ends without a finish reason or end marker.
  void ChatCompletionStream(const ChatCompletionRequest& request, const ChunkCallback& on_chunk,
                            const std::vector<std::string>& extra_headers,
                            const CancelPredicate& should_cancel) override;

  std::string GetProviderName() const override { return "openai"; }

  const std::string& api_key() const { return api_key_; }
  const std::string& base_url() const { return base_url_; }
  int32_t timeout() const { return timeout_; }

  // Replaces the real waits between attempts (tests use it to skip real time). Set it before the provider is
  // shared; an empty function restores the real waits, which end at once when the call is cancelled.
  void set_backoff_wait(BackoffWait wait) { backoff_wait_ = std::move(wait); }

 private:
  std::string api_key_;
  std::string base_url_;
  int32_t timeout_;
  std::shared_ptr<spdlog::logger> logger_;
  BackoffWait backoff_wait_;
};

}  // namespace borvik
