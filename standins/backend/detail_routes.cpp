/*
 * Registers the six detail paths of the case and provision search, each for logged-in callers
 * only. A handler reads its fields from the request body, asks state.details for the answer and
 * passes it through AnswerDetail, which sets the HTTP status and returns the envelope. The
 * handlers keep a reference to the state, so it must outlive the route table.
 */
#include <algorithm>

#include "body_fields.h"
#include "routes.h"

namespace dorvane::standin {
namespace {

// A missing value becomes the fallback, then the result is held between 1 and the limit: with a
// limit of 100, a page size of 0 becomes 1 and 500 becomes 100.
int64_t DetailPageParameter(const nlohmann::json& body, const char* key, int64_t fallback, int64_t most) {
  return std::clamp<int64_t>(IntegerField(body, key).value_or(fallback), 1, most);
}

// The key is checked first because reading a missing key from a const JSON object is undefined.
// The value is passed on without a check of its type.
nlohmann::json DetailConditions(const nlohmann::json& body) {
  return body.is_object() && body.contains("conditions") ? body["conditions"] : nlohmann::json::array();
}

nlohmann::json AnswerDetail(const ApiCall& call, DetailAnswer answer) {
  // The status goes out through the call, the body through the return value.
  call.http_status = answer.http_status;
  return std::move(answer.envelope);
}

}  // namespace

void AddDetailRoutes(RouteTable& routes, StandinState& state) {
  routes.AddApi("/lawCaseSearch/caseContentSearch", Access::kLogin, [&state](const ApiCall& call) {
    return AnswerDetail(call, state.details.CaseSearch(TextField(call.body, "fetch_id"),
                                                       DetailPageParameter(call.body, "page_num", 1, 100000),
                                                       DetailPageParameter(call.body, "page_size", 10, 100),
                                                       DetailConditions(call.body)));
  });
  // This path names its fields in camel case, unlike the case search above.
  routes.AddApi("/legalSearch/queryLegalSearchResult", Access::kLogin, [&state](const ApiCall& call) {
    return AnswerDetail(call, state.details.ProvisionSearch(TextField(call.body, "taskId"),
                                                            DetailPageParameter(call.body, "pageNum", 1, 100000),
                                                            DetailPageParameter(call.body, "pageSize", 10, 100),
                                                            DetailConditions(call.body)));
  });
  routes.AddApi("/lawCaseSearch/caseDetailSearch", Access::kLogin, [&state](const ApiCall& call) {
    return AnswerDetail(call, state.details.CaseDetail(TextField(call.body, "case_id")));
  });
  routes.AddApi("/lawCaseSearch/caseSimilarRecommendation", Access::kLogin, [&state](const ApiCall& call) {
    return AnswerDetail(call, state.details.SimilarCases(TextField(call.body, "case_id")));
  });
  routes.AddApi("/legalSearch/getAllLegalContent", Access::kLogin, [&state](const ApiCall& call) {
    return AnswerDetail(call, state.details.LegalContent(TextField(call.body, "factId")));
  });
  routes.AddApi("/legalSearch/factContentHoverSearch", Access::kLogin, [&state](const ApiCall& call) {
    return AnswerDetail(call,
                        state.details.FactHover(TextField(call.body, "factName"), TextField(call.body, "factCnOrder")));
  });
}

}  // namespace dorvane::standin
