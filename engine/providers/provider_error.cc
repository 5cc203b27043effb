/*
 * Turns a failed HTTP reply into a ProviderErrorKind. Statuses with a fixed meaning are decided
 * first, without looking at the body. For the others the body is searched for known phrases, and
 * the status range decides only when none is found.
 */
#include "providers/provider_error.h"

#include <string_view>

namespace borvik {
namespace {

bool ContainsAny(const std::string& body, std::initializer_list<std::string_view> needles) {
  for (std::string_view needle : needles) {
    if (body.find(needle) != std::string::npos) return true;
  }
  return false;
}

ProviderErrorKind ByStatusRange(int status) {
  return status >= 500 ? ProviderErrorKind::ServerError : ProviderErrorKind::Unknown;
}

}  // namespace

ProviderErrorKind ClassifyHttpError(int status, const std::string& body) {
  switch (status) {
    case 401:
    case 403:
      return ProviderErrorKind::Auth;
    case 402:
      return ProviderErrorKind::Billing;
    case 404:
      return ProviderErrorKind::NotFound;
    case 429:
      return ProviderErrorKind::RateLimit;
    case 500:
    case 502:
    case 503:
    case 504:
      return ProviderErrorKind::ServerError;
    default:
      break;
  }
  if (body.empty()) return ByStatusRange(status);
  // Billing is tested before context overflow, so a 400 whose body has both "billing" and
  // "context_length" is Billing. The search is case-sensitive: "Billing" does not match.
  if (ContainsAny(body, {"insufficient_credits", "insufficient_quota", "billing"})) {
    return ProviderErrorKind::Billing;
  }
  if (ContainsAny(body, {"context_length", "context_window", "maximum context length",
                         "input length and `max_tokens` exceed context limit",
                         "input length and max_tokens exceed context limit"})) {
    return ProviderErrorKind::ContextOverflow;
  }
  return ByStatusRange(status);
}

}  // namespace borvik
