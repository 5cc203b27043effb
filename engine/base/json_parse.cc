#include "base/json_parse.h"

#include <string>

namespace borvik {

bool JsonNestingWithin(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > max_depth) return false;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

nlohmann::json ParseJson(std::string_view text, bool allow_exceptions, std::size_t max_depth) {
  if (!JsonNestingWithin(text, max_depth)) {
    if (!allow_exceptions) return nlohmann::json(nlohmann::json::value_t::discarded);
    throw nlohmann::json::parse_error::create(
        101, 0, "document nested deeper than " + std::to_string(max_depth) + " levels", nullptr);
  }
  return nlohmann::json::parse(text.begin(), text.end(), nullptr, allow_exceptions);
}

}  // namespace borvik
