/*
 * Reads an optional count or position from a tool call's JSON arguments and refuses anything that
 * does not fit 1..2147483647.
 */
#include "tools/json_params.h"

#include <limits>
#include <stdexcept>

namespace borvik::common {

int32_t parse_positive_int_json_param(const nlohmann::json& arguments, const std::string& name,
                                      int32_t /*default_value*/) {
  // An absent value always reads as 1 (the first line, one item); `default_value` does not change that.
  if (!arguments.is_object()) return 1;
  const auto it = arguments.find(name);
  if (it == arguments.end()) return 1;
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  const std::string out_of_range = "Parameter '" + name + "' must be a positive 32-bit integer";
  // Tested first because is_number_integer() is also true for unsigned values. Read as int64_t,
  // 18446744073709551615 would turn into -1.
  if (it->is_number_unsigned()) {
    const uint64_t value = it->get<uint64_t>();
    if (value == 0 || value > static_cast<uint64_t>(kMax)) throw std::runtime_error(out_of_range);
    return static_cast<int32_t>(value);
  }
  if (it->is_number_integer()) {
    const int64_t value = it->get<int64_t>();
    if (value < 1 || value > kMax) throw std::runtime_error(out_of_range);
    return static_cast<int32_t>(value);
  }
  // Reached by fractions such as 1.0, strings, and a key that is present with null.
  throw std::runtime_error("Parameter '" + name + "' must be a positive integer");
}

}  // namespace borvik::common
