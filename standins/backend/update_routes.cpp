/*
 * Answers the update check, serves the file it points to and logs the version a client reports.
 * LatestVersion and Download both ask state.updates for the package that belongs to the current
 * settings, so address, digest and bytes agree as long as those settings stay the same between the
 * two requests. The chunked setting only picks the address prefix; Download decides how to send
 * from the path it receives.
 */
#include <algorithm>
#include <memory>

#include "body_fields.h"
#include "envelope.h"
#include "routes.h"

namespace dorvane::standin {
namespace {

constexpr std::string_view kDownloadPrefix = "/downloads/";
// Lies below kDownloadPrefix, so the one prefix route catches both. Code that tells them apart has
// to test this longer one first.
constexpr std::string_view kChunkedDownloadPrefix = "/downloads/chunked/";
constexpr size_t kDownloadChunk = 16 * 1024;

nlohmann::json LatestVersion(StandinState& state, const ApiCall& call) {
  const Settings settings = state.settings.Get();
  const auto package = state.updates.Current(settings.latest_version, settings.update_size);
  const std::string_view prefix = settings.update_chunked ? kChunkedDownloadPrefix : kDownloadPrefix;
  return SuccessEnvelope({{"sysid", 1},
                          {"version", package->version},
                          {"downloadUrl", call.base_url + std::string(prefix) + package->file_name},
                          {"sha256", package->sha256},
                          {"orderSort", 1},
                          {"creator", "standin"},
                          {"createTime", FormatLocalDateTime(state.clock->NowMs())},
                          {"platform", TextField(call.body, "platform")},
                          {"arch", TextField(call.body, "arch")}});
}

void Download(StandinState& state, const ApiCall& call, httplib::Response& response) {
  const std::string& path = call.http.path;
  const bool chunked = path.rfind(kChunkedDownloadPrefix, 0) == 0;
  // "/downloads/chunked/a.txt" gives "a.txt"; cutting only the shorter prefix would leave
  // "chunked/a.txt", which fails the comparison below.
  const std::string name = path.substr((chunked ? kChunkedDownloadPrefix : kDownloadPrefix).size());
  const Settings settings = state.settings.Get();
  const auto package = state.updates.Current(settings.latest_version, settings.update_size);
  if (name != package->file_name) {
    response.status = 404;
    response.set_content("no such file", "text/plain; charset=utf-8");
    return;
  }
  response.set_header("Content-Disposition", "attachment; filename=\"" + package->file_name + "\"");
  if (!chunked) {
    response.set_content(package->content, "application/octet-stream");
    return;
  }
  // The provider runs after Download has returned, so it holds its own copy of package and must
  // not refer to local variables.
  response.set_chunked_content_provider("application/octet-stream", [package](size_t offset, httplib::DataSink& sink) {
    // No length was announced, so done() is what tells the client that the body ends. Empty
    // content ends here on the first call.
    if (offset >= package->content.size()) {
      sink.done();
      return true;
    }
    const size_t length = std::min(kDownloadChunk, package->content.size() - offset);
    return sink.write(package->content.data() + offset, length);
  });
}

}  // namespace

void AddUpdateRoutes(RouteTable& routes, StandinState& state) {
  routes.AddApi("/vellomir/version/latestVersion", Access::kOpen,
                [&state](const ApiCall& call) { return LatestVersion(state, call); });
  routes.AddApi("/vellomir/clientVersion/report", Access::kLogin, [&state](const ApiCall& call) {
    state.log->info("user {} runs version {}", call.session->user_id, LogSafe(TextField(call.body, "version")));
    return SuccessEnvelope();
  });
  routes.AddRaw(
      "GET", std::string(kDownloadPrefix), Access::kOpen,
      [&state](const ApiCall& call, httplib::Response& response) { Download(state, call, response); },
      /*prefix=*/true);
}

}  // namespace dorvane::standin
