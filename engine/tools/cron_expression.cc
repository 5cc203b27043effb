#include "tools/cron_expression.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <vector>

#include "base/string_util.h"

namespace borvik {
namespace {

// The Gregorian calendar repeats itself, weekdays included, every 400 years: a pattern without a match in that
// span never matches.
constexpr int kSearchYears = 400;
// Seconds of local time that may resolve to an instant at or before the reference (a repeated hour) or be skipped
// by a clock change, before the search gives up; a day is far more than any time-zone change needs.
constexpr int kMaxResolveAttempts = 86400;

constexpr std::array<std::string_view, 12> kMonthNames = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                          "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
constexpr std::array<std::string_view, 7> kDayNames = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};

struct FieldSpec {
  const char* name;
  int min;
  int max;
  const std::string_view* names;  // names[i] stands for min + i; null when the field has no names
  std::size_t name_count;
};

constexpr FieldSpec kSeconds{"seconds", 0, 59, nullptr, 0};
constexpr FieldSpec kMinutes{"minutes", 0, 59, nullptr, 0};
constexpr FieldSpec kHours{"hours", 0, 23, nullptr, 0};
constexpr FieldSpec kDaysOfMonth{"day of month", 1, 31, nullptr, 0};
constexpr FieldSpec kMonths{"month", 1, 12, kMonthNames.data(), kMonthNames.size()};
constexpr FieldSpec kDaysOfWeek{"day of week", 0, 6, kDayNames.data(), kDayNames.size()};

// The text comes from whoever wrote the schedule: echoed cut short and escaped.
[[noreturn]] void FailCron(const FieldSpec& field, std::string_view what, std::string_view text) {
  throw CronExpressionError(std::string(what) + " '" + PrintablePeerText(text) + "' in the " + field.name + " field");
}

bool IsCronSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::vector<std::string_view> SplitWords(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsCronSpace(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !IsCronSpace(text[i])) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Digits only (no sign, no trailing text); short enough never to overflow.
std::optional<int> ParseDigits(std::string_view text) {
  if (text.empty() || text.size() > 6) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

int ParseValue(const FieldSpec& field, std::string_view token) {
  if (auto number = ParseDigits(token)) return *number;
  for (std::size_t i = 0; i < field.name_count; ++i) {
    if (EqualsIgnoringCase(token, field.names[i])) return field.min + static_cast<int>(i);
  }
  FailCron(field, "Invalid value", token);
}

std::pair<int, int> ParseRange(const FieldSpec& field, std::string_view text) {
  int first = 0;
  int last = 0;
  if (text == "*" || text == "?") {
    first = field.min;
    last = field.max;
  } else if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    const std::string_view high = text.substr(dash + 1);
    if (high.find('-') != std::string_view::npos) FailCron(field, "Invalid range", text);
    first = ParseValue(field, text.substr(0, dash));
    last = ParseValue(field, high);
  } else {
    first = last = ParseValue(field, text);
  }
  if (first < field.min || last > field.max) FailCron(field, "Value out of range", text);
  if (first > last) FailCron(field, "Range start exceeds range end", text);
  return {first, last};
}

uint64_t ParseField(const FieldSpec& field, std::string_view text) {
  uint64_t bits = 0;
  for (std::string_view item : Split(text, ',')) {
    if (item.empty()) FailCron(field, "Empty list item", text);
    const std::size_t slash = item.find('/');
    const std::string_view range_text = item.substr(0, slash);
    auto [first, last] = ParseRange(field, range_text);
    int step = 1;
    if (slash != std::string_view::npos) {
      const std::optional<int> parsed = ParseDigits(item.substr(slash + 1));
      if (!parsed || *parsed <= 0) FailCron(field, "Invalid step", item);
      step = *parsed;
      // "5/15" starts at 5 and steps to the end of the field.
      if (range_text.find('-') == std::string_view::npos) last = field.max;
    }
    for (int value = first; value <= last; value += step) bits |= uint64_t{1} << value;
  }
  return bits;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// 0 for Sunday; proleptic Gregorian calendar, independent of any time zone.
int Weekday(int year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const int era = (year >= 0 ? year : year - 399) / 400;
  const int year_of_era = year - era * 400;
  const int day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  const int64_t days_since_epoch = int64_t{era} * 146097 + day_of_era - 719468;
  return static_cast<int>(((days_since_epoch % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
}

}  // namespace

CronExpression CronExpression::Parse(std::string_view text) {
  const std::vector<std::string_view> fields = SplitWords(text);
  if (fields.empty()) throw CronExpressionError("Invalid empty cron expression");
  if (fields.size() != 6) {
    throw CronExpressionError("cron expression must have six fields, found " + std::to_string(fields.size()));
  }
  CronExpression cron;
  cron.text_ = std::string(text);
  cron.seconds_ = std::bitset<60>(ParseField(kSeconds, fields[0]));
  cron.minutes_ = std::bitset<60>(ParseField(kMinutes, fields[1]));
  cron.hours_ = std::bitset<24>(ParseField(kHours, fields[2]));
  cron.days_of_month_ = std::bitset<32>(ParseField(kDaysOfMonth, fields[3]));
  cron.months_ = std::bitset<13>(ParseField(kMonths, fields[4]));
  cron.days_of_week_ = std::bitset<7>(ParseField(kDaysOfWeek, fields[5]));
  return cron;
}

bool CronExpression::FirstTimeOfDay(int hour, int minute, int second, LocalTime& out) const {
  for (int h = hour; h < 24; ++h) {
    if (!hours_[h]) continue;
    for (int m = h == hour ? minute : 0; m < 60; ++m) {
      if (!minutes_[m]) continue;
      for (int s = h == hour && m == minute ? second : 0; s < 60; ++s) {
        if (!seconds_[s]) continue;
        out.hour = h;
        out.minute = m;
        out.second = s;
        return true;
      }
    }
  }
  return false;
}

std::optional<CronExpression::LocalTime> CronExpression::FirstMatchFrom(const LocalTime& from) const {
  for (int year = from.year; year <= from.year + kSearchYears; ++year) {
    const bool first_year = year == from.year;
    for (int month = first_year ? from.month : 1; month <= 12; ++month) {
      if (!months_[month]) continue;
      const bool first_month = first_year && month == from.month;
      const int days = DaysInMonth(year, month);
      for (int day = first_month ? from.day : 1; day <= days; ++day) {
        if (!days_of_month_[day] || !days_of_week_[Weekday(year, month, day)]) continue;
        const bool first_day = first_month && day == from.day;
        LocalTime found{year, month, day, 0, 0, 0};
        if (first_day ? FirstTimeOfDay(from.hour, from.minute, from.second, found) : FirstTimeOfDay(0, 0, 0, found)) {
          return found;
        }
      }
    }
  }
  return std::nullopt;
}

namespace {

std::tm ToTm(int year, int month, int day, int hour, int minute, int second, int isdst) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = isdst;
  return tm;
}

}  // namespace

namespace {

std::optional<std::tm> LocalTm(std::time_t time) {
  std::tm tm{};
  if (localtime_r(&time, &tm) == nullptr) return std::nullopt;
  return tm;
}

// The first instant after `from` at which the zone's offset from UTC falls (clocks go back), when that happens
// within a day; a fall-back repeats local times, so later instants can show earlier calendar fields.
std::optional<std::time_t> NextFallBack(std::time_t from) {
  constexpr std::time_t kDay = 86400;
  const std::optional<std::tm> now = LocalTm(from);
  const std::optional<std::tm> later = LocalTm(from + kDay);
  if (!now || !later || later->tm_gmtoff >= now->tm_gmtoff) return std::nullopt;
  std::time_t low = from;          // offset as at `from`
  std::time_t high = from + kDay;  // offset changed
  while (high - low > 1) {
    const std::time_t middle = low + (high - low) / 2;
    const std::optional<std::tm> tm = LocalTm(middle);
    if (!tm) return std::nullopt;
    (tm->tm_gmtoff == now->tm_gmtoff ? low : high) = middle;
  }
  return high;
}

}  // namespace

std::optional<std::time_t> CronExpression::NextAfter(std::time_t after) const {
  std::optional<std::time_t> next = NextFromLocalFieldsOf(after + 1, after);
  // Searching calendar fields forward from the reference misses the second pass through an hour that the clocks
  // repeat when the reference lies in its first pass; search that pass from its start as well.
  if (const std::optional<std::time_t> fall_back = NextFallBack(after + 1)) {
    const std::optional<std::time_t> repeated = NextFromLocalFieldsOf(*fall_back, after);
    if (repeated && (!next || *repeated < *next)) next = repeated;
  }
  return next;
}

std::optional<std::time_t> CronExpression::NextFromLocalFieldsOf(std::time_t start, std::time_t after) const {
  const std::optional<std::tm> now = LocalTm(start);
  if (!now) return std::nullopt;
  LocalTime from{now->tm_year + 1900, now->tm_mon + 1, now->tm_mday,
                 now->tm_hour,        now->tm_min,     std::min(now->tm_sec, 59)};

  for (int attempt = 0; attempt < kMaxResolveAttempts; ++attempt) {
    const std::optional<LocalTime> match = FirstMatchFrom(from);
    if (!match) return std::nullopt;
    const LocalTime& t = *match;

    // A local time can name two instants (the hour repeated when clocks go back) or none (the hour skipped when
    // they go forward). Take the earliest instant after the reference that really shows these fields.
    std::optional<std::time_t> best;
    bool exists = false;
    for (int isdst : {0, 1}) {
      std::tm tm = ToTm(t.year, t.month, t.day, t.hour, t.minute, t.second, isdst);
      const std::time_t instant = std::mktime(&tm);
      if (tm.tm_year != t.year - 1900 || tm.tm_mon != t.month - 1 || tm.tm_mday != t.day || tm.tm_hour != t.hour ||
          tm.tm_min != t.minute || tm.tm_sec != t.second) {
        continue;
      }
      exists = true;
      if (instant > after && (!best || instant < *best)) best = instant;
    }
    if (best) return best;
    if (!exists) {
      std::tm tm = ToTm(t.year, t.month, t.day, t.hour, t.minute, t.second, -1);
      const std::time_t instant = std::mktime(&tm);
      if (instant > after) return instant;
    }

    // Every instant of this local time lies at or before the reference: look from the next local second on.
    from = t;
    if (++from.second < 60) continue;
    from.second = 0;
    if (++from.minute < 60) continue;
    from.minute = 0;
    if (++from.hour < 24) continue;
    from.hour = 0;
    if (++from.day <= DaysInMonth(from.year, from.month)) continue;
    from.day = 1;
    if (++from.month <= 12) continue;
    from.month = 1;
    ++from.year;
  }
  return std::nullopt;
}

}  // namespace borvik
