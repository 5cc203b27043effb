#pragma once

#include <string>

namespace borvik::common {

// Random identifiers. Each operation keeps its own per-thread MT19937 generator seeded once from
// std::random_device, so calls from many threads need no lock and never share a sequence.
class RandomUtil {
 public:
  RandomUtil() = delete;

  // `length` lower-case hexadecimal digits.
  static std::string GenerateHexString(unsigned length);

  // 36 characters in the 8-4-4-4-12 layout; all 128 bits are random (no version or variant bits).
  static std::string GenerateUuid();
};

}  // namespace borvik::common
