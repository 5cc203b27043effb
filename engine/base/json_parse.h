#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace borvik {

// Deepest nesting of arrays and objects accepted from outside the engine. Real documents stay far below it;
// a deeper one would exhaust the stack when the value is later copied, compared or serialised.
inline constexpr std::size_t kMaxJsonDepth = 256;

// True when the arrays and objects of `text` nest no deeper than `max_depth`. Brackets inside strings do not
// count. Linear in the size of `text`; says nothing about whether `text` is otherwise valid JSON.
bool JsonNestingWithin(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

// nlohmann::json::parse for text that comes from outside (models, MCP servers, web pages, callers, stored
// files): a document nested deeper than `max_depth` is refused before any value is built, as a
// json::parse_error when `allow_exceptions`, else as a discarded value, the same ways invalid JSON fails.
nlohmann::json ParseJson(std::string_view text, bool allow_exceptions = true, std::size_t max_depth = kMaxJsonDepth);

// The members of the JSON object `text` at its top level, each array or object among their values replaced by
// null. Nothing nested is built, so a text that ParseJson refuses for its depth can still be told apart by its
// top-level members (a message's "id", say). None when `text` is not a JSON object. Linear in the size of `text`.
std::optional<nlohmann::json> ParseJsonTopLevel(std::string_view text);

// `text` with every lone UTF-16 surrogate escape in its strings ("\ud800" with no low half right after it, or a
// low half with no high half before it) written as "\ufffd", U+FFFD; none when it holds no such escape. The
// parser refuses a whole document for one such escape, and peers (models above all) do send them.
std::optional<std::string> WithLoneSurrogatesReplaced(std::string_view text);

}  // namespace borvik
