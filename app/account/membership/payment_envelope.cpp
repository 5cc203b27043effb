/*
 * Turns such an envelope into an exception; one with another code, or with no code at all, passes
 * through without effect.
 */
#include "account/membership/payment_envelope.h"

#include "backend/request.h"
#include "backend/request_exception.h"

namespace dorvane {

void requireAnsweredEnvelope(const Json& envelope) {
  const std::optional<QString> code = Request::businessCodeOf(envelope);
  if (!code || (*code != u"403" && !Request::isUserVisibleCode(*code))) return;
  throw RequestException(Request::businessFailureMessage(envelope, QStringLiteral("请求失败")));
}

}  // namespace dorvane
