#pragma once

// The account lists read envelopes that the request client hands back instead of failing ("403" and the
// user-visible codes "50005"-"50007"): such an envelope is a failure of the list with the backend's message.
#include <nlohmann/json_fwd.hpp>

namespace dorvane {

// Throws RequestException with the envelope's message ("请求失败" when it has none) when the envelope carries
// one of those codes; returns otherwise.
void requireListEnvelope(const nlohmann::ordered_json& envelope);

}  // namespace dorvane
