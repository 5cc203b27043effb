/*
 * Turns bytes from OpenSSL's random generator into hexadecimal or decimal text.
 */
#include "secure_random.h"

#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace dorvane::standin {
namespace {

// Throws on failure, so no caller goes on with bytes that were never filled.
void Fill(unsigned char* bytes, size_t count) {
  if (RAND_bytes(bytes, static_cast<int>(count)) != 1) throw std::runtime_error("no random bytes available");
}

}  // namespace

std::string RandomHex(size_t bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::vector<unsigned char> raw(bytes);
  Fill(raw.data(), raw.size());
  std::string hex;
  hex.reserve(bytes * 2);
  for (unsigned char b : raw) {
    // High half first: the byte 0xaf gives "af".
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

std::string RandomDigits(size_t count) {
  std::string digits;
  // Draws byte by byte until enough are accepted: 137 gives 7, while 253 is thrown away and drawn
  // again.
  while (digits.size() < count) {
    unsigned char b = 0;
    Fill(&b, 1);
    if (b >= 250) continue;  // 250 is the largest multiple of 10 below 256: no digit is favoured
    digits += static_cast<char>('0' + b % 10);
  }
  return digits;
}

}  // namespace dorvane::standin
