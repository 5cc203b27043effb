#pragma once

// Reading the store's answers as the request client hands them over.
#include "backend/json_text.h"

namespace dorvane {

// The "data" of a store answer. The request client lets a few failure envelopes through to its callers (the
// expired login, the codes shown to the user); such an envelope throws RequestException with its message.
const Json& storeReplyData(const Json& envelope);

}  // namespace dorvane
