#pragma once

// Lenient reads of request-body fields, as the backend reads what clients send.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace dorvane::standin {

// A text field as text, a whole number as its decimal text; "" when absent, null, of another kind, or when `body`
// is not an object.
std::string TextField(const nlohmann::json& body, std::string_view key);
// A whole number, or a text of decimal digits (with an optional leading "-"); none otherwise.
std::optional<int64_t> IntegerField(const nlohmann::json& body, std::string_view key);

}  // namespace dorvane::standin

namespace dorvane::standin {

// `text` cut to `max_bytes` (never inside a UTF-8 sequence) with control characters made "?", fit for a log line.
std::string LogSafe(std::string_view text, size_t max_bytes = 64);

}  // namespace dorvane::standin
