#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace borvik {

// The numbers are part of the interface (callers test for ContextOverflow by value).
enum class ProviderErrorKind : int32_t {
  RateLimit = 0,
  Auth = 1,
  Billing = 2,
  ServerError = 3,  // 5xx, or a network failure below HTTP
  NotFound = 4,
  Timeout = 5,
  ContextOverflow = 6,
  Unknown = 7,
  ReplyTooLarge = 8,  // the reply outgrew what one reply may bring; it was stopped
};

// The one exception of model calls; what() is the error text.
class ProviderError : public std::runtime_error {
 public:
  ProviderError(ProviderErrorKind kind, int32_t http_status, const std::string& message, std::string provider)
      : std::runtime_error(message), kind(kind), http_status(http_status), provider(std::move(provider)) {}

  ProviderErrorKind kind;
  int32_t http_status;  // 0 when the failure happened below HTTP
  std::string provider;
  int32_t retry_after = 0;  // seconds from the response's Retry-After header; 0 when none
};

// The kind of an HTTP error response, from its status and body.
ProviderErrorKind ClassifyHttpError(int status, const std::string& body);

}  // namespace borvik
