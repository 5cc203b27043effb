/*
 * Signs SMS-code requests, and checks one by signing the same fields again and comparing the two
 * texts in constant time.
 */
#include "sms_signature.h"

#include "digest.h"

namespace dorvane::standin {

std::string SignSmsRequest(std::string_view key, std::string_view client_id, std::string_view phone,
                           int64_t client_timestamp_ms) {
  std::string text;
  // Signer and checker must agree on this order and the separators, or every signature mismatches.
  text.append(client_id).append("|").append(phone).append("|").append(std::to_string(client_timestamp_ms));
  return HmacSha256Hex(key, text);
}

SmsSignatureCheck CheckSmsSignature(std::string_view key, std::string_view client_id, std::string_view phone,
                                    int64_t client_timestamp_ms, std::string_view signature, int64_t now_ms) {
  if (client_id != kDesktopClientId) return SmsSignatureCheck::kUnknownClient;
  const int64_t skew = now_ms - client_timestamp_ms;
  // Both limits are inclusive: a stamp 300000 ms early or late passes, 300001 ms is stale.
  if (skew > kSmsSignatureWindowMs || skew < -kSmsSignatureWindowMs) return SmsSignatureCheck::kStale;
  const std::string expected = SignSmsRequest(key, client_id, phone, client_timestamp_ms);
  return ConstantTimeEquals(expected, signature) ? SmsSignatureCheck::kValid : SmsSignatureCheck::kMismatch;
}

}  // namespace dorvane::standin
