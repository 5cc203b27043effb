#pragma once

#include <optional>
#include <string>

namespace borvik::testing {

// Sets the process's TZ for the lifetime of the object and restores the previous value after, so tests of local
// calendar times give the same answers on every machine. Not for tests that run threads reading the zone after
// the object ends.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const std::string& tz);
  ~ScopedTimeZone();
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> previous_;
};

}  // namespace borvik::testing
