#include <algorithm>

#include "body_fields.h"
#include "envelope.h"
#include "member_packages.h"
#include "routes.h"
#include "secure_random.h"

namespace dorvane::standin {
namespace {

// A missing page number means 1, and others are forced into range: -5 becomes 1 and 250000 becomes
// 100000. The clamp works on 64 bits before the cast, so a huge number cannot wrap when narrowed
// to int.
int PageNumber(const nlohmann::json& body) {
  return static_cast<int>(std::clamp<int64_t>(IntegerField(body, "pageNum").value_or(1), 1, 100000));
}

// Defaults to 10 and stays within 1 to 100. Together with the page limit this keeps the largest
// offset in a list at 99999 * 100 = 9,999,900.
int PageSize(const nlohmann::json& body) {
  return static_cast<int>(std::clamp<int64_t>(IntegerField(body, "pageSize").value_or(10), 1, 100));
}

nlohmann::json SignIn(StandinState& state, const ApiCall& call) {
  // One clock reading supplies both the day and the time, so around midnight the points record
  // cannot carry another date than the sign-in.
  const int64_t now = state.clock->NowMs();
  const std::optional<int> added =
      state.accounts.SignIn(call.session->user_id, FormatLocalDay(now), FormatLocalDateTime(now));
  // No value means that the day was already taken and nothing was changed, so the answer carries
  // null data instead of points.
  if (!added) {
    return {{"success", false}, {"status", code::kAlreadySignedIn}, {"msg", "今日已签到"}, {"data", nullptr}};
  }
  return {{"success", true}, {"status", code::kSuccess}, {"msg", "签到成功"}, {"data", {{"addPointeNum", *added}}}};
}

nlohmann::json RecommendedQuestions(const nlohmann::json& body) {
  static const char* const kQuestions[] = {
      "劳动合同到期不续签，公司需要支付经济补偿吗？", "民间借贷的诉讼时效是多久？",
      "如何审查一份房屋租赁合同的风险条款？",         "交通事故责任认定书不服可以怎么办？",
      "公司未缴社保，员工可以主张哪些权利？",         "离婚时夫妻共同债务如何认定？",
  };
  constexpr int64_t kAvailable = static_cast<int64_t>(std::size(kQuestions));
  // The upper limit keeps the index inside the array of 6: no count gives the first 4 questions,
  // 20 gives all 6, and -1 gives an empty list.
  const int64_t count = std::clamp<int64_t>(IntegerField(body, "count").value_or(4), 0, kAvailable);
  nlohmann::json list = nlohmann::json::array();
  for (int64_t i = 0; i < count; ++i) list.push_back(kQuestions[i]);
  return list;
}

// The form's "file" part is stored under a new key: the form's "folderName" (when given), a random part and the
// file's name; the key is the answer's "data". The file is kept for the test API.
nlohmann::json Upload(StandinState& state, const ApiCall& call) {
  const auto file = call.http.files.find("file");
  if (file == call.http.files.end() || file->second.filename.empty()) {
    return FailureEnvelope(code::kBadRequest, "缺少上传文件");
  }
  std::string key;
  std::string folder_name;
  if (const auto folder = call.http.files.find("folderName"); folder != call.http.files.end()) {
    folder_name = folder->second.content;
    if (!folder_name.empty()) key = folder_name + "/";
  }
  // With folderName "docs" and file "a.pdf" the key is "docs/", the random part and "/a.pdf";
  // without a folder it starts at the random part. That part keeps two uploads of the same name
  // apart.
  key += RandomHex(8) + "/" + file->second.filename;
  std::string business_type;
  if (const auto type = call.http.files.find("businessType"); type != call.http.files.end()) {
    business_type = type->second.content;
  }
  state.uploads.Add({key, call.session->user_id, file->second.filename, folder_name, business_type,
                     file->second.content});
  return SuccessEnvelope(key, "上传成功");
}

}  // namespace

void AddAccountRoutes(RouteTable& routes, StandinState& state) {
  routes.AddApi("/digitalUser/getUserInfo", Access::kLogin, [&state](const ApiCall& call) {
    return SuccessEnvelope(state.accounts.UserInfo(call.session->user_id, state.settings.Get().min_client_version));
  });
  routes.AddApi("/pointsTask/today/signInfo", Access::kLogin, [&state](const ApiCall& call) {
    const bool signed_in = state.accounts.SignedInOn(call.session->user_id, FormatLocalDay(state.clock->NowMs()));
    return SuccessEnvelope({{"isSign", signed_in}});
  });
  routes.AddApi("/vellomir/digitalUser/signIn", Access::kLogin,
                [&state](const ApiCall& call) { return SignIn(state, call); });
  routes.AddApi("/payment/order/list", Access::kLogin, [&state](const ApiCall& call) {
    return SuccessEnvelope(
        state.accounts.ListOrders(call.session->user_id, PageNumber(call.body), PageSize(call.body)));
  });
  routes.AddApi("/payment/order/detail", Access::kLogin, [&state](const ApiCall& call) {
    std::optional<nlohmann::json> order =
        state.accounts.FindOrder(call.session->user_id, TextField(call.body, "orderId"));
    // The search covers only the session user's orders, so another user's order id gets the same
    // answer as an unknown one.
    return order ? SuccessEnvelope(std::move(*order)) : FailureEnvelope(code::kNotFound, "订单不存在");
  });
  routes.AddApi("/payment/order/create", Access::kLogin, [&state](const ApiCall& call) {
    // The product is the one field an order must have; the rest of the body goes to CreateOrder()
    // unchecked.
    if (TextField(call.body, "productId").empty()) return FailureEnvelope(code::kBadRequest, "缺少商品");
    const std::string now = FormatLocalDateTime(state.clock->NowMs());
    return SuccessEnvelope(state.accounts.CreateOrder(call.session->user_id, call.body, now));
  });
  routes.AddApi("/points/flow", Access::kLogin, [&state](const ApiCall& call) {
    return SuccessEnvelope(
        state.accounts.PointsFlow(call.session->user_id, TextField(call.body, "changeType"), PageNumber(call.body),
                                  PageSize(call.body)));
  });
  routes.AddApi("/giftPackage/getMemberGiftPackageList", Access::kOpen,
                [](const ApiCall&) { return SuccessEnvelope(MemberPackages()); });
  routes.AddApi("/legalAgent/recommendedQuestions", Access::kOpen,
                [](const ApiCall& call) { return SuccessEnvelope(RecommendedQuestions(call.body)); });
  routes.AddApi("/vellomir/tracking/report", Access::kOpen, [](const ApiCall& call) {
    // The order of the tests matters: contains() finds a key only in an object, and indexing a
    // const json value with a missing key is undefined. The events themselves are neither read nor
    // kept.
    if (!call.body.is_object() || !call.body.contains("events") || !call.body["events"].is_array()) {
      return FailureEnvelope(code::kBadRequest, "缺少埋点事件");
    }
    return SuccessEnvelope();
  });
  routes.AddApi("/vellomir/v1/file/upload", Access::kLogin,
                [&state](const ApiCall& call) { return Upload(state, call); });
}

}  // namespace dorvane::standin
