/*
 * Registers the submit and list calls for feedback; both need a login, act on the caller's own
 * user id and share state.feedback.
 */
#include <algorithm>

#include "body_fields.h"
#include "envelope.h"
#include "routes.h"

namespace dorvane::standin {

void AddFeedbackRoutes(RouteTable& routes, StandinState& state) {
  routes.AddApi("/vellomir/feedback/submit", Access::kLogin, [&state](const ApiCall& call) {
    std::string content = TextField(call.body, "content");
    if (content.find_first_not_of(" \t\r\n") == std::string::npos) {
      return FailureEnvelope(code::kBadRequest, "反馈内容不能为空");
    }
    state.feedback.Submit(call.session->user_id, call.body, state.clock->NowMs());
    return SuccessEnvelope(nullptr, "提交成功");
  });
  routes.AddApi("/vellomir/feedback/list", Access::kLogin, [&state](const ApiCall& call) {
    // The clamp works on 64 bits before the cast, so a huge number cannot wrap: page 0 becomes 1
    // and size 500 becomes 100. The largest product, 100000 * 100, still fits an int.
    const int page = static_cast<int>(std::clamp<int64_t>(IntegerField(call.body, "pageNum").value_or(1), 1, 100000));
    const int size = static_cast<int>(std::clamp<int64_t>(IntegerField(call.body, "pageSize").value_or(10), 1, 100));
    return SuccessEnvelope(state.feedback.List(call.session->user_id, page, size));
  });
}

}  // namespace dorvane::standin
