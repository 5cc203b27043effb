#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace dorvane::standin {

// Parses outside JSON; none when it is not JSON or nests deeper than `max_depth` (the parser recurses, so a
// hostile body must not reach it unchecked).
std::optional<nlohmann::json> ParseJson(std::string_view text, int max_depth = 64);
// Compact JSON; invalid UTF-8 becomes U+FFFD instead of throwing.
std::string DumpJson(const nlohmann::json& value);

}  // namespace dorvane::standin
