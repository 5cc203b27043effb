#include "body_fields.h"
#include "envelope.h"
#include "routes.h"

namespace dorvane::standin {
namespace {

constexpr std::string_view kExpertFilesPrefix = "/experts/files/";

void WriteText(httplib::Response& response, int status, const std::string& text) {
  response.status = status;
  response.set_content(text, "text/plain; charset=utf-8");
}

bool StartsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

void AddExpertRoutes(RouteTable& routes, StandinState& state) {
  routes.AddApi("/vellomir/expert/list", Access::kLogin,
                [&state](const ApiCall& call) { return SuccessEnvelope(state.experts.Experts(call.base_url)); });
  routes.AddApi("/vellomir/expert/summon", Access::kLogin, [&state](const ApiCall& call) {
    const std::string id = TextField(call.body, "expertId");
    if (id.empty()) return FailureEnvelope(code::kBadRequest, "expertId 不能为空");
    if (!state.experts.Summon(id)) return FailureEnvelope(code::kNotFound, "专家不存在");
    return SuccessEnvelope();
  });
  // The storage proxy: the file's text itself, no envelope. It is called with its own three headers only, and
  // from a production host with the body encrypted although the path is not an encrypted one.
  routes.AddRaw(
      "POST", std::string(kApiRoot) + "/fileStorage/s3/download", Access::kLogin,
      [&state](const ApiCall& call, httplib::Response& response) {
        if (!StartsWith(call.http.get_header_value("Content-Type"), "application/json")) {
          return WriteText(response, 415, "Content-Type must be application/json");
        }
        if (call.http.get_header_value("X-Client-Type") != "desktop") {
          return WriteText(response, 400, "X-Client-Type must be desktop");
        }
        const std::string key = TextField(call.body, "key");
        if (key.empty() || !call.body.contains("timeStamp")) return WriteText(response, 400, "key and timeStamp are required");
        const std::optional<std::string> file = state.experts.File(key);
        if (!file) return WriteText(response, 404, "no such key");
        response.set_content(*file, "text/plain; charset=utf-8");
      },
      /*prefix=*/false, /*sealed_body=*/true);
  // Role files and avatars by address, without a login (the client sends none).
  routes.AddRaw(
      "GET", std::string(kExpertFilesPrefix), Access::kOpen,
      [&state](const ApiCall& call, httplib::Response& response) {
        const std::optional<std::string> file = state.experts.File(call.http.path.substr(kExpertFilesPrefix.size()));
        if (!file) return WriteText(response, 404, "no such file");
        const bool png = call.http.path.size() > 4 && call.http.path.compare(call.http.path.size() - 4, 4, ".png") == 0;
        response.set_content(*file, png ? "image/png" : "text/markdown; charset=utf-8");
      },
      /*prefix=*/true);
}

}  // namespace dorvane::standin
