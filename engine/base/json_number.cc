/*
 * Turns parsed JSON values into 32-bit integers, switching on the type the parser stored because
 * each needs its own limit. The limit is applied in the wide type, before the narrowing cast, so
 * large values stop at the end of the range instead of wrapping. JsonUint32Member adds the lookup
 * and leaves the conversion to JsonToUint32.
 */
#include "base/json_number.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace borvik {

int32_t JsonToInt32(const nlohmann::json& value) {
  using nlohmann::json;
  constexpr auto kMin = std::numeric_limits<int32_t>::min();
  constexpr auto kMax = std::numeric_limits<int32_t>::max();
  switch (value.type()) {
    case json::value_t::boolean:
      return value.get<bool>() ? 1 : 0;
    case json::value_t::number_integer:
      return static_cast<int32_t>(std::clamp<int64_t>(value.get<int64_t>(), kMin, kMax));
    case json::value_t::number_unsigned:
      // Limited as unsigned: read as int64_t, 18446744073709551615 would turn into -1.
      return static_cast<int32_t>(std::min<uint64_t>(value.get<uint64_t>(), kMax));
    case json::value_t::number_float:
      // -5.9 is cut to -5; 1e300 is limited while still a double, as casting one beyond the range
      // is undefined.
      return static_cast<int32_t>(std::clamp(std::trunc(value.get<double>()), double{kMin}, double{kMax}));
    default:
      // Raises the library's own "type must be number" error.
      return static_cast<int32_t>(value.get<double>());
  }
}

uint32_t JsonToUint32(const nlohmann::json& value) {
  using nlohmann::json;
  constexpr auto kMax = std::numeric_limits<uint32_t>::max();
  switch (value.type()) {
    case json::value_t::boolean:
      return value.get<bool>() ? 1 : 0;
    case json::value_t::number_integer:
      return static_cast<uint32_t>(std::clamp<int64_t>(value.get<int64_t>(), 0, kMax));
    case json::value_t::number_unsigned:
      // 4294967296 becomes 4294967295 here, where a bare cast would give 0.
      return static_cast<uint32_t>(std::min<uint64_t>(value.get<uint64_t>(), kMax));
    case json::value_t::number_float:
      return static_cast<uint32_t>(std::clamp(std::trunc(value.get<double>()), 0.0, double{kMax}));
    default:
      // Raises the library's own "type must be number" error.
      return static_cast<uint32_t>(value.get<double>());
  }
}

uint32_t JsonUint32Member(const nlohmann::json& object, const char* key) {
  // Raises the library's "cannot use value()" error for a non-object, as object.value(key, 0) would.
  if (!object.is_object()) return object.value(key, uint32_t{0});
  auto it = object.find(key);
  // Only an absent key gives 0; a present null goes on to JsonToUint32 and throws.
  return it == object.end() ? 0 : JsonToUint32(*it);
}

}  // namespace borvik
