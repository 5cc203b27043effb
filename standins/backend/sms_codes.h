#pragma once

// SMS verification codes waiting to be used: one a phone, six digits, single use, with a lifetime and a small
// budget of wrong guesses after which the code is void.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "clock.h"

namespace dorvane::standin {

struct SmsCode {
  std::string phone;
  std::string code;
  int64_t expires_at_ms = 0;
  int attempts_left = 0;
};

class SmsCodes {
 public:
  static constexpr int kMaxAttempts = 5;

  explicit SmsCodes(const Clock& clock) : clock_(clock) {}

  // A new code for `phone`, replacing one still pending.
  SmsCode Issue(const std::string& phone, int64_t lifetime_ms);

  enum class Verdict { kAccepted, kWrong, kExpired, kNoCode };
  // Accepting consumes the code; a wrong guess uses up one attempt and the last one voids the code.
  Verdict Redeem(const std::string& phone, const std::string& code);

  // Codes not yet used nor expired, by phone.
  std::vector<SmsCode> Pending() const;

 private:
  const Clock& clock_;
  mutable std::mutex mutex_;
  std::map<std::string, SmsCode> codes_;  // by phone
};

}  // namespace dorvane::standin
