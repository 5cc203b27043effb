/*
 * Connects the client's store calls to the shared catalog. Lists and details need a login and are
 * answered in an envelope, while files go out as raw bytes. The handlers hold `state` by
 * reference, so it must outlive the route table.
 */
#include "body_fields.h"
#include "envelope.h"
#include "routes.h"

namespace dorvane::standin {
namespace {

// Must match the prefix the catalog writes into its addresses.
constexpr std::string_view kStoreFilesPrefix = "/store/files/";

// Turns an empty lookup into a failure envelope carrying the given message.
nlohmann::json StoreRecordOrMissing(const std::optional<nlohmann::json>& record, std::string_view missing) {
  if (!record) return FailureEnvelope(code::kNotFound, missing);
  return SuccessEnvelope(*record);
}

}  // namespace

void AddStoreRoutes(RouteTable& routes, StandinState& state) {
  routes.AddApi("/vellomir/skills/list", Access::kLogin,
                [&state](const ApiCall& call) { return SuccessEnvelope(state.store.Skills(call.base_url)); });
  routes.AddApi("/vellomir/skills/detail", Access::kLogin, [&state](const ApiCall& call) {
    return StoreRecordOrMissing(state.store.Skill(TextField(call.body, "skillId"), call.base_url), "技能不存在");
  });
  routes.AddApi("/vellomir/plugins/list", Access::kLogin,
                [&state](const ApiCall& call) { return SuccessEnvelope(state.store.Plugins(call.base_url)); });
  // The value of "pluginKey" is also matched against a record's "pluginId" or "id" when it has no
  // text under "pluginKey".
  routes.AddApi("/vellomir/plugins/detail", Access::kLogin, [&state](const ApiCall& call) {
    return StoreRecordOrMissing(state.store.Plugin(TextField(call.body, "pluginKey"), call.base_url), "插件不存在");
  });
  routes.AddApi("/vellomir/plugins/skill/detail", Access::kLogin, [&state](const ApiCall& call) {
    return StoreRecordOrMissing(
        state.store.PluginSkill(TextField(call.body, "pluginKey"), TextField(call.body, "skillKey"), call.base_url),
        "技能不存在");
  });
  // Packages, markdown texts and icons, without a login (the client sends none).
  routes.AddRaw(
      "GET", std::string(kStoreFilesPrefix), Access::kOpen,
      [&state](const ApiCall& call, httplib::Response& response) {
        // "/store/files/s1.zip" looks up "s1.zip". A rest with a further slash finds nothing, as
        // stored names have none.
        const std::optional<StoreFile> file = state.store.File(call.http.path.substr(kStoreFilesPrefix.size()));
        if (!file) {
          response.status = 404;
          response.set_content("no such file", "text/plain; charset=utf-8");
          return;
        }
        response.set_content(file->bytes, file->content_type);
      },
      /*prefix=*/true);
}

}  // namespace dorvane::standin
