#include "capi/c_boundary.h"

#include <cstdlib>
#include <cstring>

#include "base/json_text.h"
#include "base/string_util.h"

namespace borvik::sdk {

char* CopyOut(const std::string& text) noexcept {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

std::string ListingJson(const nlohmann::json& listing) {
  return JsonText(listing, nlohmann::json::error_handler_t::replace);
}

void LogSdkError(const std::shared_ptr<spdlog::logger>& logger, const std::string& message) noexcept {
  if (!logger) return;
  try {
    // Messages often carry what a caller or a peer sent (ids, names, their errors): one line, cut short.
    logger->error("SDK Error: {}", PrintablePeerText(message, kShownPeerMessageBytes));
  } catch (...) {
    // A logger that cannot write has nowhere else to report to.
  }
}

}  // namespace borvik::sdk
