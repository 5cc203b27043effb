#pragma once

// The signature of an SMS-code request: HMAC-SHA256 over "clientId|phone|clientTimestamp" keyed with the SMS
// signing key that the desktop client and the backend share, as 64 lowercase hexadecimal digits.

#include <cstdint>
#include <string>
#include <string_view>

namespace dorvane::standin {

inline constexpr std::string_view kDesktopClientId = "vellomir-desktop";
// How far the client's time stamp may lie from ours; older signatures are not accepted again.
inline constexpr int64_t kSmsSignatureWindowMs = 5 * 60 * 1000;

std::string SignSmsRequest(std::string_view key, std::string_view client_id, std::string_view phone,
                           int64_t client_timestamp_ms);

enum class SmsSignatureCheck { kValid, kUnknownClient, kStale, kMismatch };

SmsSignatureCheck CheckSmsSignature(std::string_view key, std::string_view client_id, std::string_view phone,
                                    int64_t client_timestamp_ms, std::string_view signature, int64_t now_ms);

}  // namespace dorvane::standin
