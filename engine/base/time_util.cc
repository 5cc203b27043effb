/*
 * Turns clock times into text, and timestamp or date text into milliseconds since 1970. Both
 * parsers read the fields with ParseBrokenDown and convert them with timegm, so the process's time
 * zone plays no part; on failure one returns nullopt and the other 0. The text for the prompt is
 * the one result in local time.
 */
#include "base/time_util.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>

namespace borvik::common {
namespace {

// Parses `text` with a std::get_time pattern into a broken-down time; false when it does not match.
bool ParseBrokenDown(std::string_view text, const char* pattern, std::tm* out) {
  std::tm tm{};
  std::istringstream in{std::string(text)};
  // The classic locale keeps the global C++ locale from affecting what is accepted.
  in.imbue(std::locale::classic());
  in >> std::get_time(&tm, pattern);
  // On a mismatch *out is left untouched.
  if (in.fail()) return false;
  *out = tm;
  return true;
}

}  // namespace

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string FormatIsoUtcTimestamp(std::chrono::system_clock::time_point time) {
  // Flooring (not truncating toward zero) keeps the millisecond field in 0..999 before 1970 as well.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
  const auto millis = std::chrono::floor<std::chrono::milliseconds>(time);
  const std::time_t whole = static_cast<std::time_t>(seconds.time_since_epoch().count());
  std::tm tm{};
  gmtime_r(&whole, &tm);
  char date[32];
  const std::size_t n = std::strftime(date, sizeof(date), "%Y-%m-%dT%H:%M:%S", &tm);
  // One millisecond before 1970, seconds is -1 and millis is -1, so ms is -1 + 1000 = 999 and the
  // text ends in 23:59:59.999Z.
  const auto ms = (millis - seconds).count();
  char fraction[8];
  std::snprintf(fraction, sizeof(fraction), ".%03dZ", static_cast<int>(ms));
  return std::string(date, n) + fraction;
}

std::optional<int64_t> ParseTimestampToMs(std::string_view text) {
  if (!text.empty()) {
    const std::string copy(text);
    // strtoll reports overflow through errno but does not clear it, so an old value must be reset
    // first.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(copy.c_str(), &end, 10);
    // Accepts a number only if it fills the whole text. "2024-01-02T03:04:05Z" stops at the first
    // dash and goes on to the date parser.
    if (errno == 0 && end != copy.c_str() && *end == '\0') return static_cast<int64_t>(value);
  }
  if (text.size() < 20) return std::nullopt;
  std::tm tm{};
  if (!ParseBrokenDown(text.substr(0, 19), "%Y-%m-%dT%H:%M:%S", &tm)) return std::nullopt;
  const std::time_t seconds = timegm(&tm);
  if (seconds == -1) return std::nullopt;
  int64_t millis = 0;
  // Offsets 20 to 22 hold the milliseconds: 678 in "2024-01-02T03:04:05.678Z", which has 24
  // characters.
  if (text.size() >= 24 && text[19] == '.') {
    const std::string digits(text.substr(20, 3));
    millis = std::strtol(digits.c_str(), nullptr, 10);
  }
  return static_cast<int64_t>(seconds) * 1000 + millis;
}

int64_t ParseDateToMs(std::string_view text) {
  if (text.size() < 10) return 0;
  std::tm tm{};
  // get_time stops once the pattern is used up, so anything after the date is ignored.
  if (!ParseBrokenDown(text, "%Y-%m-%d", &tm)) return 0;
  tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
  const std::time_t seconds = timegm(&tm);
  if (seconds == -1) return 0;
  return static_cast<int64_t>(seconds) * 1000;
}

std::string FormatCurrentTimeForPrompt() { return FormatCurrentTimeForPrompt(std::chrono::system_clock::now()); }

std::string FormatCurrentTimeForPrompt(std::chrono::system_clock::time_point now) {
  static constexpr const char* kWeekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                              "Thursday", "Friday", "Saturday"};
  const std::time_t whole =
      static_cast<std::time_t>(std::chrono::floor<std::chrono::seconds>(now).time_since_epoch().count());
  // localtime_r need not re-read TZ; tzset makes a changed zone take effect and fills `timezone`.
  tzset();
  std::tm tm{};
  localtime_r(&whole, &tm);
  // timezone counts seconds west of UTC, hence the turned sign: 18000 prints as GMT-5 and -3600 as
  // GMT+1.
  const long west = timezone;
  const char* sign = west < 60 ? "+" : "-";
  const long hours = std::labs(west / 60) / 60;

  std::ostringstream out;
  // Gives English month names, to match the weekday table.
  out.imbue(std::locale::classic());
  out << kWeekdays[tm.tm_wday % 7] << ", " << std::put_time(&tm, "%B %d, %Y at %H:%M:%S") << " GMT" << sign
      << hours;
  return out.str();
}

}  // namespace borvik::common
