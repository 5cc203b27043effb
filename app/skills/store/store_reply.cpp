#include "skills/store/store_reply.h"

#include "backend/request.h"
#include "backend/request_exception.h"

namespace dorvane {

const Json& storeReplyData(const Json& envelope) {
  const std::optional<QString> code = Request::businessCodeOf(envelope);
  if (code && *code != QLatin1String(Request::kSuccessCode)) {
    throw RequestException(Request::businessFailureMessage(envelope, QStringLiteral("请求失败")));
  }
  return member(envelope, "data");
}

}  // namespace dorvane
