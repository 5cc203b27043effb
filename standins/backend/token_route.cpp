/*
 * Hands a logged-in user a model-access token together with the list of models. The request must
 * repeat the session's own token and user id in its body; only then is a token issued for that
 * pair and wrapped in a success envelope.
 */
#include "body_fields.h"
#include "envelope.h"
#include "routes.h"

namespace dorvane::standin {
namespace {

nlohmann::json IssueModelToken(StandinState& state, const ApiCall& call) {
  const Session& session = *call.session;
  // A body that is not an object yields null here, so it is handled as a credential mismatch
  // instead of throwing.
  const nlohmann::json auth_info = call.body.is_object() ? call.body.value("auth_info", nlohmann::json()) : nullptr;
  if (TextField(auth_info, "token") != session.token) {
    return FailureEnvelope(code::kCredentialMismatch, "登录凭证不一致");
  }
  if (TextField(call.body, "userId") != session.user_id) {
    return FailureEnvelope(code::kCredentialMismatch, "用户不一致");
  }
  const int64_t lifetime_s = state.settings.Get().model_token_ttl_seconds;
  // Settings hold seconds and Issue takes milliseconds: 60 becomes 60000.
  const ModelToken issued = state.model_tokens.Issue(session.user_id, session.token, lifetime_s * 1000);
  nlohmann::json models = nlohmann::json::array();
  for (const ModelSpec& model : state.models) models.push_back(model.entry);
  state.log->info("model-access token issued to user {} (valid {} s)", session.user_id, lifetime_s);
  return SuccessEnvelope({{"authToken", issued.token},
                          {"expireDuration", std::to_string(lifetime_s)},
                          {"expiredAt", FormatLocalDateTime(issued.expires_at_ms)},
                          {"publicKey", ""},
                          {"modelList", std::move(models)}});
}

}  // namespace

void AddTokenRoute(RouteTable& routes, StandinState& state) {
  // The handler dereferences the session unchecked, so it depends on kLogin. The captured state
  // must outlive the routes.
  routes.AddApi("/vellomir/v1/auth/token", Access::kLogin,
                [&state](const ApiCall& call) { return IssueModelToken(state, call); });
}

}  // namespace dorvane::standin
