#pragma once

#include <bitset>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace borvik {

// An expression that cannot be read; the message names the field and the part that is wrong.
class CronExpressionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A six-field cron expression: seconds, minutes, hours, day of month, month, day of week, separated by white
// space. Each field is a comma-separated list of items: "*" or "?" (every value), a number, a range "a-b", any of
// these followed by "/step" ("5/15" runs from 5 to the field's maximum). Months accept JAN..DEC (1-12), days of
// the week SUN..SAT (0-6, Sunday 0), in any letter case. A time matches when every field matches it, day of
// month and day of week included (both must hold, so "0 0 0 13 * FRI" is every Friday the 13th).
class CronExpression {
 public:
  // Throws CronExpressionError when the text is not six valid fields.
  static CronExpression Parse(std::string_view text);

  // The first second strictly after `after` (seconds since the epoch) whose local calendar time matches, in the
  // process's time zone. Empty when no such second exists, for example the 30th of February. Local times that a
  // daylight-saving change skips resolve as mktime places them; a repeated hour is visited in both of its forms.
  std::optional<std::time_t> NextAfter(std::time_t after) const;

  const std::string& text() const { return text_; }

 private:
  struct LocalTime {
    int year;
    int month;  // 1-12
    int day;    // 1-31
    int hour;
    int minute;
    int second;
  };

  CronExpression() = default;

  std::optional<LocalTime> FirstMatchFrom(const LocalTime& from) const;
  // The earliest instant after `after` whose local fields match, searching fields from those of `start` on.
  std::optional<std::time_t> NextFromLocalFieldsOf(std::time_t start, std::time_t after) const;
  bool FirstTimeOfDay(int hour, int minute, int second, LocalTime& out) const;

  std::string text_;
  std::bitset<60> seconds_;
  std::bitset<60> minutes_;
  std::bitset<24> hours_;
  std::bitset<32> days_of_month_;  // bit 0 unused
  std::bitset<13> months_;         // bit 0 unused
  std::bitset<7> days_of_week_;    // Sunday is 0
};

}  // namespace borvik
