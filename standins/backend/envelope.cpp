/*
 * Builds the bodies of the backend's answers and decides, by plain substring matches, which paths
 * are encrypted and which hosts are production.
 */
#include "envelope.h"

namespace dorvane::standin {

// A match anywhere lets the API root and a query surround the path, as in
// "/lawyer/points/flow?page=1".
bool IsEncryptedPath(std::string_view target) {
  for (std::string_view path : kEncryptedPaths) {
    if (target.find(path) != std::string_view::npos) return true;
  }
  return false;
}

bool IsProductionHost(std::string_view host) {
  for (std::string_view marker : {"-pre", "-dev", "localhost"}) {
    if (host.find(marker) != std::string_view::npos) return false;
  }
  return true;
}

nlohmann::json SuccessEnvelope(nlohmann::json data, std::string_view message) {
  return {{"code", code::kSuccess}, {"msg", message}, {"success", true}, {"data", std::move(data)}};
}

nlohmann::json FailureEnvelope(std::string_view code, std::string_view message) {
  return {{"code", code}, {"msg", message}, {"success", false}, {"data", nullptr}};
}

nlohmann::json ExpiredLoginBody() { return {{"status", "403"}, {"msg", "登录已过期"}, {"success", false}}; }

}  // namespace dorvane::standin
