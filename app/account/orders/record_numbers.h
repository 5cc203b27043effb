#pragma once

// Whole numbers of the backend's records ("totalCount", "changePoints"), which may come with a fraction.
#include <cstdint>
#include <optional>

#include <nlohmann/json_fwd.hpp>

namespace dorvane {

// A number cut towards zero; none for anything else (and for a number beyond the 64-bit range).
std::optional<std::int64_t> truncatedInteger(const nlohmann::ordered_json& value);

}  // namespace dorvane
