/*
 * Keeps QR-code logins in memory and moves them through their states. Create issues a code, the
 * client follows it with Find, and Scan, Confirm, Cancel and Expire play the phone's part through
 * Operate; RedeemConfirmed then spends a confirmed code. No timer runs: Age applies the lifetime
 * whenever a code is looked up or listed. The public methods take mutex_, which is not recursive,
 * so the private helpers must not lock it again.
 */
#include "qr_logins.h"

#include <algorithm>

#include "secure_random.h"

namespace dorvane::standin {
namespace {

// Codes are forgotten this long after their lifetime ended, so a long run does not pile them up.
constexpr int64_t kForgetAfterMs = 60 * 60 * 1000;

}  // namespace

std::string QrStatusText(QrStatus status) { return std::to_string(static_cast<int>(status)); }

QrCode QrLogins::Create(int64_t lifetime_ms) {
  QrCode code;
  code.id = RandomHex(16);
  code.created_at_ms = clock_.NowMs();
  code.expires_at_ms = code.created_at_ms + lifetime_ms;
  std::lock_guard lock(mutex_);
  // Old codes are dropped only here. One that expired at 120000 goes with the first Create after
  // 3720000.
  std::erase_if(codes_,
                [&](const auto& entry) { return entry.second.expires_at_ms + kForgetAfterMs < code.created_at_ms; });
  // Drawn under the lock, the serial orders codes even when two share a millisecond.
  code.serial = next_serial_++;
  codes_[code.id] = code;
  return code;
}

// A code expires at the very millisecond of expires_at_ms. A cancelled code stays cancelled after
// its lifetime, and a used one keeps its phone.
void QrLogins::Age(QrCode& code) const {
  if (code.used) {
    code.status = QrStatus::kExpired;
  } else if (IsPending(code) && clock_.NowMs() >= code.expires_at_ms) {
    code.status = QrStatus::kExpired;
    code.phone.clear();
  }
}

// A confirmed code still counts as pending until it is redeemed, so it can be cancelled, scanned
// again or confirmed for another phone.
bool QrLogins::IsPending(const QrCode& code) {
  return !code.used && (code.status == QrStatus::kWaiting || code.status == QrStatus::kScanned);
}

std::optional<QrCode> QrLogins::Find(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto it = codes_.find(id);
  if (it == codes_.end()) return std::nullopt;
  Age(it->second);
  return it->second;
}

void QrLogins::Abandon(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto it = codes_.find(id);
  if (it == codes_.end()) return;
  it->second.status = QrStatus::kExpired;
  it->second.phone.clear();
}

// Check and marking happen under one lock, so of two logins racing for a code only one gets true.
// A code that was scanned but not confirmed has an empty phone and is refused.
bool QrLogins::RedeemConfirmed(const std::string& id, const std::string& phone) {
  std::lock_guard lock(mutex_);
  auto it = codes_.find(id);
  if (it == codes_.end()) return false;
  QrCode& code = it->second;
  Age(code);
  if (code.used || code.status != QrStatus::kScanned || code.phone.empty() || code.phone != phone) return false;
  code.used = true;
  code.status = QrStatus::kExpired;
  return true;
}

// Ages all codes first, so that an overdue one is not picked as the newest pending code. The
// pointer leads into codes_ and holds only while the lock is kept.
QrCode* QrLogins::Target(const std::string& id) {
  for (auto& [key, code] : codes_) Age(code);
  if (!id.empty()) {
    auto it = codes_.find(id);
    return it == codes_.end() ? nullptr : &it->second;
  }
  QrCode* newest = nullptr;
  for (auto& [key, code] : codes_) {
    if (IsPending(code) && (newest == nullptr || code.serial > newest->serial)) newest = &code;
  }
  return newest;
}

template <typename Apply>
QrLogins::Change QrLogins::Operate(const std::string& id, QrCode* changed, bool only_pending, Apply apply) {
  std::lock_guard lock(mutex_);
  QrCode* code = Target(id);
  if (code == nullptr) return Change::kUnknown;
  const bool allowed = only_pending ? IsPending(*code) : (!code->used && code->status != QrStatus::kExpired);
  if (!allowed) {
    if (changed != nullptr) *changed = *code;
    return Change::kNotPending;
  }
  apply(*code);
  if (changed != nullptr) *changed = *code;
  return Change::kDone;
}

QrLogins::Change QrLogins::Scan(const std::string& id, QrCode* changed) {
  return Operate(id, changed, true, [](QrCode& code) {
    code.status = QrStatus::kScanned;
    // Scanning a confirmed code takes its confirmation back.
    code.phone.clear();
  });
}

QrLogins::Change QrLogins::Confirm(const std::string& id, const std::string& phone, QrCode* changed) {
  return Operate(id, changed, true, [&](QrCode& code) {
    code.status = QrStatus::kScanned;
    code.phone = phone;
  });
}

QrLogins::Change QrLogins::Cancel(const std::string& id, QrCode* changed) {
  return Operate(id, changed, true, [](QrCode& code) {
    code.status = QrStatus::kCancelled;
    code.phone.clear();
  });
}

QrLogins::Change QrLogins::Expire(const std::string& id, QrCode* changed) {
  // Not limited to pending codes: a cancelled code can be expired too, a used or expired one
  // cannot.
  return Operate(id, changed, false, [](QrCode& code) {
    code.status = QrStatus::kExpired;
    code.phone.clear();
  });
}

std::vector<QrCode> QrLogins::List() {
  std::lock_guard lock(mutex_);
  std::vector<QrCode> all;
  for (auto& [key, code] : codes_) {
    Age(code);
    all.push_back(code);
  }
  std::sort(all.begin(), all.end(), [](const QrCode& a, const QrCode& b) { return a.serial > b.serial; });
  return all;
}

}  // namespace dorvane::standin
