#pragma once

// Engine JSON texts as the client reads them, for tests of records and events.

#include <nlohmann/json.hpp>

#include <QVariantMap>

#include "engine_client/lenient_json.h"

namespace dorvane::testing {

inline QVariantMap parsedMap(const char* json) { return jsonToVariant(nlohmann::json::parse(json)).toMap(); }

}  // namespace dorvane::testing
