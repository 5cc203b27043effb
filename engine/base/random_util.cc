/*
 * Turns pseudo-random numbers into hexadecimal text, drawing once per digit for a string of chosen
 * length and four times 32 bits for a UUID.
 */
#include "base/random_util.h"

#include <cstdint>
#include <cstdio>
#include <random>

namespace borvik::common {

std::string RandomUtil::GenerateHexString(unsigned length) {
  thread_local std::mt19937 gen{std::random_device{}()};
  thread_local std::uniform_int_distribution<int> dis(0, 15);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(length);
  for (unsigned i = 0; i < length; ++i) out.push_back(kDigits[dis(gen)]);
  return out;
}

std::string RandomUtil::GenerateUuid() {
  thread_local std::mt19937 gen{std::random_device{}()};
  thread_local std::uniform_int_distribution<uint32_t> dis(0, 4294967295u);
  const uint32_t a = dis(gen);
  const uint32_t b = dis(gen);
  const uint32_t c = dis(gen);
  const uint32_t d = dis(gen);
  char buffer[37];
  // b and c are split into 16-bit halves: b = 0x12345678 prints as 1234-5678. The 32 digits and 4
  // hyphens fill 36 characters, the terminator the 37th.
  std::snprintf(buffer, sizeof(buffer), "%08x-%04x-%04x-%04x-%04x%08x", a, b >> 16, b & 0xFFFFu, c >> 16,
                c & 0xFFFFu, d);
  return std::string(buffer, 36);
}

}  // namespace borvik::common
