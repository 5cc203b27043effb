/*
 * Reads the wall clock in milliseconds and formats such values as local time, through one helper
 * that takes the pattern.
 */
#include "clock.h"

#include <chrono>
#include <ctime>

namespace dorvane::standin {
namespace {

std::string FormatLocal(int64_t ms, const char* format) {
  // Drops the milliseconds: 1999 becomes second 1.
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32] = {};
  std::strftime(text, sizeof(text), format, &local);
  return text;
}

}  // namespace

int64_t SystemClock::NowMs() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string FormatLocalDateTime(int64_t ms) { return FormatLocal(ms, "%Y-%m-%d %H:%M:%S"); }

std::string FormatLocalDay(int64_t ms) { return FormatLocal(ms, "%Y-%m-%d"); }

}  // namespace dorvane::standin
