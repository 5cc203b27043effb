#pragma once

// The backend's knowledge services as the knowledge index is configured with them.
#include <QString>

#include <nlohmann/json.hpp>

namespace dorvane {

// {"fileParser": {"base_url", "api_key"}, "embedding": {"base_url", "model", "api_key"}, "reranker": {...}}
// under the backend base address (trimmed, one trailing "/" removed), each with `token` as its key.
nlohmann::ordered_json buildPellanProviderConfigs(const QString& apiBaseUrl, const QString& token);

}  // namespace dorvane
