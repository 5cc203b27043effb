/*
 * Turns outside text into JSON values and back without throwing on malformed input: ParseJson
 * first measures the nesting with a flat scan and hands the text to the recursive parser only if
 * it is shallow enough.
 */
#include "json_text.h"

namespace dorvane::standin {
namespace {

bool NestsWithin(std::string_view text, int max_depth) {
  int depth = 0;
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
    // Brackets inside strings do not nest, hence the string tracking. With max_depth 1, "[[1]]"
    // fails at its second bracket.
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

}  // namespace

std::optional<nlohmann::json> ParseJson(std::string_view text, int max_depth) {
  if (!NestsWithin(text, max_depth)) return std::nullopt;
  nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::string DumpJson(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace dorvane::standin
