#pragma once

// Local time is the given zone while the object lives (tests of local date-times pin their zone with it).
//
//   const testing::ScopedTimeZone zone("Asia/Shanghai");
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace dorvane::testing {

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* previous = std::getenv("TZ")) previous_ = previous;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (previous_) {
      setenv("TZ", previous_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> previous_;
};

}  // namespace dorvane::testing
