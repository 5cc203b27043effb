#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace borvik::common {

// Current time as signed epoch milliseconds.
int64_t NowMs();

// "YYYY-MM-DDTHH:MM:SS.mmmZ" in UTC; sub-millisecond digits are truncated.
std::string FormatIsoUtcTimestamp(std::chrono::system_clock::time_point time);

// Epoch milliseconds from either an integer text (already epoch milliseconds) or an ISO 8601 text
// "YYYY-MM-DDTHH:MM:SS[.mmm]..." read as UTC (any zone offset is ignored). Empty when unreadable.
std::optional<int64_t> ParseTimestampToMs(std::string_view text);

// Epoch milliseconds of midnight UTC of the "YYYY-MM-DD" date at the start of `text`; 0 when unreadable.
int64_t ParseDateToMs(std::string_view text);

// "Tuesday, March 04, 2025 at 13:06:07 GMT+8": the current local time for prompts. The zone is the local
// standard offset in whole hours (daylight saving time and half-hour minutes are not shown).
std::string FormatCurrentTimeForPrompt();
// The same for a given instant instead of the current one.
std::string FormatCurrentTimeForPrompt(std::chrono::system_clock::time_point now);

}  // namespace borvik::common
