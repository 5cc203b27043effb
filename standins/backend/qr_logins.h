#pragma once

// QR-code logins. A code waits ("1") until it is scanned ("2"), confirmed for a phone ("2" with the phone),
// cancelled ("3") or expired ("4"); with no phone to scan it, the console or the test API plays the phone's part.
// A confirmed code admits one login for its phone, once.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "clock.h"

namespace dorvane::standin {

enum class QrStatus { kWaiting = 1, kScanned = 2, kCancelled = 3, kExpired = 4 };

struct QrCode {
  std::string id;
  QrStatus status = QrStatus::kWaiting;
  std::string phone;    // set once confirmed
  uint64_t serial = 0;  // creation order
  int64_t created_at_ms = 0;
  int64_t expires_at_ms = 0;
  bool used = false;  // a login was issued for it
};

// "1" … "4"
std::string QrStatusText(QrStatus status);

class QrLogins {
 public:
  explicit QrLogins(const Clock& clock) : clock_(clock) {}

  QrCode Create(int64_t lifetime_ms);
  // The code as the client may see it now: past its lifetime or used, it reads as expired. None when unknown.
  std::optional<QrCode> Find(const std::string& id);
  // The client gave the code up. Unknown codes are ignored.
  void Abandon(const std::string& id);
  // True once for a code confirmed for `phone`; the code is used up by it.
  bool RedeemConfirmed(const std::string& id, const std::string& phone);

  enum class Change { kDone, kUnknown, kNotPending };
  // The phone's side. An empty id means the newest pending code. `changed` receives the code afterwards.
  Change Scan(const std::string& id, QrCode* changed = nullptr);
  Change Confirm(const std::string& id, const std::string& phone, QrCode* changed = nullptr);
  Change Cancel(const std::string& id, QrCode* changed = nullptr);
  Change Expire(const std::string& id, QrCode* changed = nullptr);

  // Every code, newest first, as the client would see it now.
  std::vector<QrCode> List();

 private:
  // Applies the lifetime; called under the lock.
  void Age(QrCode& code) const;
  static bool IsPending(const QrCode& code);
  // The code an operator change applies to, or null; called under the lock.
  QrCode* Target(const std::string& id);
  template <typename Apply>
  Change Operate(const std::string& id, QrCode* changed, bool only_pending, Apply apply);

  const Clock& clock_;
  std::mutex mutex_;
  uint64_t next_serial_ = 1;
  std::map<std::string, QrCode> codes_;
};

}  // namespace dorvane::standin
