/*
 * Swaps the process-wide TZ variable and later puts it back, calling tzset each time so the C
 * library's zone follows.
 */
#include "testing/scoped_time_zone.h"

#include <cstdlib>
#include <ctime>

namespace borvik::testing {

ScopedTimeZone::ScopedTimeZone(const std::string& tz) {
  if (const char* previous = std::getenv("TZ")) previous_ = previous;
  setenv("TZ", tz.c_str(), 1);
  tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  if (previous_) {
    setenv("TZ", previous_->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace borvik::testing
