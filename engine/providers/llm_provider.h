#pragma once

#include <spdlog/logger.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "base/curl_handles.h"
#include "providers/chat_completion.h"
#include "providers/provider_error.h"

namespace borvik {

// Receives each chunk as its own, so that a tool call of many megabytes moves on instead of being copied.
using ChunkCallback = std::function<void(ChatCompletionResponse chunk)>;
// Returns true when the caller wants the call to stop; may be empty.
using CancelPredicate = std::function<bool()>;

// A model client. One instance serves several threads at once: it holds no mutable state once the registry
// has set its encryption key and handed it out.
class LLMProvider {
 public:
  virtual ~LLMProvider() = default;

  // Blocks until the reply is read. A cancelled call returns an empty response. Throws ProviderError for HTTP
  // and transfer failures, std::runtime_error when the request cannot be built.
  // `extra_headers` are whole header lines ("Name: value").
  virtual ChatCompletionResponse ChatCompletion(const ChatCompletionRequest& request,
                                                const std::vector<std::string>& extra_headers,
                                                const CancelPredicate& should_cancel) = 0;

  // Hands every piece of the reply to `on_chunk` on the calling thread; returns when the stream ends or is
  // cancelled. An exception from `on_chunk` ends the transfer and comes back as a ProviderError.
  virtual void ChatCompletionStream(const ChatCompletionRequest& request, const ChunkCallback& on_chunk,
                                    const std::vector<std::string>& extra_headers,
                                    const CancelPredicate& should_cancel) = 0;

  virtual std::string GetProviderName() const = 0;

  // The header list and body to send for the JSON text `body`, taken over so that a clear body goes out without
  // a copy: "Content-Type" first, then `headers` in order, then, when the provider has an encryption key,
  // "X-AES-Key" and "X-AES-IV" with the body replaced by its AES-256-CBC ciphertext. `logger` may be null.
  // Throws std::runtime_error; nothing falls back to clear text.
  std::tuple<CurlSlist, std::string> BuildRequestHeadersAndBody(std::string body,
                                                                const std::vector<std::string>& headers,
                                                                const std::shared_ptr<spdlog::logger>& logger,
                                                                bool streaming) const;

  // PEM SubjectPublicKeyInfo of an RSA key; empty means request bodies go out in clear.
  const std::string& encryption_public_key() const { return encryption_public_key_; }
  void set_encryption_public_key(std::string key) { encryption_public_key_ = std::move(key); }

 private:
  std::string encryption_public_key_;
};

}  // namespace borvik
