/*
 * Makes random hexadecimal text and checks a request's headers against the server's own port and
 * token. Origin and Host are checked before the token, so a wrong address gets 403 whatever token
 * comes with it.
 */
#include "cases/mcp/mcp_access.h"

#include <stdexcept>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace dorvane {

std::string secureRandomHex(int count) {
  std::vector<unsigned char> bytes(static_cast<size_t>(count));
  if (RAND_bytes(bytes.data(), count) != 1) throw std::runtime_error("secure random generator failed");
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const unsigned char byte : bytes) {
    // High half first: 0xa3 becomes "a3".
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0f]);
  }
  return text;
}

int McpAccess::refusal(const std::string* origin, const std::string& host, const std::string& authorization) const {
  const std::string port = std::to_string(port_);
  if (origin != nullptr) return 403;
  if (host != "127.0.0.1:" + port && host != "localhost:" + port) return 403;
  const std::string expected = "Bearer " + token_;
  // The sizes must match first, because CRYPTO_memcmp reads expected.size() bytes from both sides.
  if (authorization.size() != expected.size() ||
      CRYPTO_memcmp(authorization.data(), expected.data(), expected.size()) != 0) {
    return 401;
  }
  return 0;
}

}  // namespace dorvane
