/*
 * Hands store envelopes to the request client's check with a failure text.
 */
#include "skills/store/store_reply.h"

#include "backend/request.h"

namespace dorvane {

const Json& storeReplyData(const Json& envelope) { return Request::successData(envelope, QStringLiteral("请求失败")); }

}  // namespace dorvane
