#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

namespace borvik {

// The compact text of a JSON value, byte for byte what nlohmann::json::dump() gives, made in a string of exactly
// its size: dump() grows its string a character at a time, so a value of many megabytes held up to twice its
// text, and three times while the string moved to its last size. Each helper measures the text first, which
// costs a second pass over the value but no memory. Invalid UTF-8 throws as dump() does unless `handler` says
// otherwise.
std::size_t JsonTextSize(const nlohmann::json& value,
                         nlohmann::json::error_handler_t handler = nlohmann::json::error_handler_t::strict);

std::string JsonText(const nlohmann::json& value,
                     nlohmann::json::error_handler_t handler = nlohmann::json::error_handler_t::strict);

// Appends the text to `out`, with room reserved for it and for `trailing` more bytes the caller adds after it.
void AppendJsonText(std::string& out, const nlohmann::json& value,
                    nlohmann::json::error_handler_t handler = nlohmann::json::error_handler_t::strict,
                    std::size_t trailing = 0);

}  // namespace borvik
