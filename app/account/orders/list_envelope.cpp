/*
 * Turns an envelope carrying one of the failing codes into a RequestException; one without a code
 * or with another code passes.
 */
#include "account/orders/list_envelope.h"

#include "backend/request.h"

namespace dorvane {

void requireListEnvelope(const Json& envelope) {
  const std::optional<QString> code = Request::businessCodeOf(envelope);
  if (!code) return;
  if (*code != QLatin1String("403") && !Request::isUserVisibleCode(*code)) return;
  throw RequestException(Request::businessFailureMessage(envelope, QStringLiteral("请求失败")));
}

}  // namespace dorvane
