/*
 * Parses reply text as JSON, repairing its encoding only after a first parse fails, and separately
 * reads token counts from an already parsed usage object.
 */
#include "providers/openai_wire.h"

#include "base/json_number.h"
#include "base/json_parse.h"
#include "base/string_util.h"

#include <cstdint>
#include <optional>
#include <string>

namespace borvik {

nlohmann::json ParseJsonLenient(std::string_view text) {
  nlohmann::json value = ParseJson(text, /*allow_exceptions=*/false);
  if (!value.is_discarded()) return value;
  std::string mended = IsValidUtf8(text) ? std::string(text) : ToValidUtf8(text);
  std::optional<std::string> without_lone_surrogates = WithLoneSurrogatesReplaced(mended);
  if (without_lone_surrogates) mended = std::move(*without_lone_surrogates);
  // Nothing was repaired, so a second parse would fail the same way; the caller gets the discarded
  // value and must test for it.
  if (mended.size() == text.size() && mended == text) return value;
  return ParseJson(mended, /*allow_exceptions=*/false);
}

TokenUsage ReadOpenAIUsage(const nlohmann::json& usage) {
  TokenUsage result;
  result.input_tokens = JsonUint32Member(usage, "prompt_tokens");
  result.output_tokens = JsonUint32Member(usage, "completion_tokens");
  result.total_tokens = JsonUint32Member(usage, "total_tokens");
  auto details = usage.find("prompt_tokens_details");
  // A null or other non-object here is skipped, leaving cached_tokens at its default.
  if (details != usage.end() && details->is_object()) {
    result.cached_tokens = JsonUint32Member(*details, "cached_tokens");
  }
  return result;
}

}  // namespace borvik
