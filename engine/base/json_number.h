#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

namespace borvik {

// A configured whole number: any JSON number, a fraction cut toward zero, or a boolean (true counts 1). Numbers
// beyond the 32-bit range saturate rather than wrap or overflow. Anything else raises the JSON library's
// "type must be number" type error.
int32_t JsonToInt32(const nlohmann::json& value);

// The same for a count that cannot be negative (token counts a model service reports): negative numbers give 0,
// numbers beyond the unsigned 32-bit range saturate.
uint32_t JsonToUint32(const nlohmann::json& value);

// object[key] read with JsonToUint32; 0 when the key is absent.
uint32_t JsonUint32Member(const nlohmann::json& object, const char* key);

}  // namespace borvik
