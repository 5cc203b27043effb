/*
 * Keeps at most one code a phone in a mutex-guarded map, from Issue until Redeem accepts it, finds
 * it expired or counts its last wrong guess.
 */
#include "sms_codes.h"

#include "digest.h"
#include "secure_random.h"

namespace dorvane::standin {

SmsCode SmsCodes::Issue(const std::string& phone, int64_t lifetime_ms) {
  SmsCode code{phone, RandomDigits(6), clock_.NowMs() + lifetime_ms, kMaxAttempts};
  std::lock_guard lock(mutex_);
  codes_[phone] = code;
  return code;
}

SmsCodes::Verdict SmsCodes::Redeem(const std::string& phone, const std::string& code) {
  std::lock_guard lock(mutex_);
  auto it = codes_.find(phone);
  if (it == codes_.end()) return Verdict::kNoCode;
  if (clock_.NowMs() >= it->second.expires_at_ms) {
    codes_.erase(it);
    return Verdict::kExpired;
  }
  if (ConstantTimeEquals(it->second.code, code)) {
    codes_.erase(it);
    return Verdict::kAccepted;
  }
  // The fifth wrong guess takes the count from 1 to 0 and erases the code but still answers
  // kWrong; the next call gets kNoCode.
  if (--it->second.attempts_left <= 0) codes_.erase(it);
  return Verdict::kWrong;
}

std::vector<SmsCode> SmsCodes::Pending() const {
  std::lock_guard lock(mutex_);
  const int64_t now = clock_.NowMs();
  std::vector<SmsCode> pending;
  for (const auto& [phone, code] : codes_) {
    // Expired codes are only skipped here; they stay in the map until Redeem erases or Issue
    // replaces them.
    if (now < code.expires_at_ms) pending.push_back(code);
  }
  return pending;
}

}  // namespace dorvane::standin
