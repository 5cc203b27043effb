/*
 * Turns a JSON number into a signed 64-bit integer, dropping any fraction and giving no value for
 * what cannot fit.
 */
#include "account/orders/record_numbers.h"

#include <cmath>

#include "backend/json_text.h"

namespace dorvane {

std::optional<std::int64_t> truncatedInteger(const Json& value) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      return std::nullopt;
    }
    return value.get<std::int64_t>();
  }
  if (!value.is_number()) return std::nullopt;
  const double number = std::trunc(value.get<double>());
  // The bound lies a little below 2^63 (about 9.223e18), so the cast below cannot overflow.
  if (!std::isfinite(number) || std::fabs(number) >= 9.2e18) return std::nullopt;
  return static_cast<std::int64_t>(number);
}

}  // namespace dorvane
