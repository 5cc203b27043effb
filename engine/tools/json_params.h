#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace borvik::common {

// An optional positive integer argument (1..2147483647). When `arguments` is not an object or lacks `name`
// the result is 1. A value that is not an integer throws "Parameter '<name>' must be a positive integer"; an
// integer out of range throws "Parameter '<name>' must be a positive 32-bit integer".
int32_t parse_positive_int_json_param(const nlohmann::json& arguments, const std::string& name,
                                      int32_t default_value = 1);

}  // namespace borvik::common
