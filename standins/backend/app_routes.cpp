#include "envelope.h"
#include "routes.h"

namespace dorvane::standin {
namespace {

struct StoreApp {
  const char* id;
  const char* name;
  const char* description;
};

// The app store's sample list. Its applications install only on Windows, so their download addresses name files
// this server does not hold.
constexpr StoreApp kStoreApps[] = {
    {"caseNotes", "案件笔记", "随手记录案件要点，按案件整理归档"},
    {"docScanner", "文书扫描", "把纸质材料扫描成清晰的电子文档"},
    {"feeCalc", "诉讼费计算器", "按标的额与案件类型估算诉讼费用"},
};

}  // namespace

void AddAppRoutes(RouteTable& routes, StandinState&) {
  routes.AddApi("/vellomir/apps/list", Access::kLogin, [](const ApiCall& call) {
    nlohmann::json apps = nlohmann::json::array();
    for (const StoreApp& app : kStoreApps) {
      apps.push_back({{"appId", app.id},
                      {"toolName", app.name},
                      {"toolDec", app.description},
                      {"downUrl", call.base_url + "/apps/files/" + app.id + ".zip"}});
    }
    return SuccessEnvelope(apps);
  });
}

}  // namespace dorvane::standin
