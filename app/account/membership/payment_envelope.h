#pragma once

// The member centre's calls read envelopes that the request client hands back instead of failing ("403" and the
// user-visible codes "50005"-"50007") as failures carrying the backend's message.
#include "backend/json_text.h"

namespace dorvane {

// Throws RequestException with the envelope's message ("请求失败" when it has none) for such an envelope.
void requireAnsweredEnvelope(const Json& envelope);

}  // namespace dorvane
