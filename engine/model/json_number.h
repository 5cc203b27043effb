#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

namespace borvik {

// A configured whole number: any JSON number, a fraction cut toward zero, or a boolean (true counts 1). Numbers
// beyond the 32-bit range saturate rather than wrap or overflow. Anything else raises the JSON library's
// "type must be number" type error.
int32_t JsonToInt32(const nlohmann::json& value);

}  // namespace borvik
