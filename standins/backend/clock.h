#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace dorvane::standin {

// Where the stand-in reads the time: code expiries, token lifetimes and the sign-in day. Tests set it by hand.
class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since the epoch.
  virtual int64_t NowMs() const = 0;
};

class SystemClock : public Clock {
 public:
  int64_t NowMs() const override;
};

class ManualClock : public Clock {
 public:
  explicit ManualClock(int64_t now_ms) : now_ms_(now_ms) {}
  int64_t NowMs() const override { return now_ms_.load(); }
  void Advance(int64_t ms) { now_ms_ += ms; }

 private:
  std::atomic<int64_t> now_ms_;
};

// "YYYY-MM-DD HH:MM:SS" in local time: the backend's date-time form.
std::string FormatLocalDateTime(int64_t ms);
// "YYYY-MM-DD" in local time.
std::string FormatLocalDay(int64_t ms);

}  // namespace dorvane::standin
