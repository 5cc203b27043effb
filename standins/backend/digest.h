#pragma once

#include <string>
#include <string_view>

namespace dorvane::standin {

// Lowercase hexadecimal SHA-256 of `bytes`.
std::string Sha256Hex(std::string_view bytes);
// Lowercase hexadecimal HMAC-SHA256 of `message` under `key`.
std::string HmacSha256Hex(std::string_view key, std::string_view message);
// Compares in time that depends on the lengths only, so a signature check leaks nothing about the expected value.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

}  // namespace dorvane::standin
