#include "providers/openai_wire.h"

#include "base/json_number.h"
#include "base/json_parse.h"
#include "base/string_util.h"

#include <cstdint>

namespace borvik {

nlohmann::json ParseJsonLenient(std::string_view text) {
  nlohmann::json value = ParseJson(text, /*allow_exceptions=*/false);
  if (value.is_discarded() && !IsValidUtf8(text)) value = ParseJson(ToValidUtf8(text), /*allow_exceptions=*/false);
  return value;
}

TokenUsage ReadOpenAIUsage(const nlohmann::json& usage) {
  TokenUsage result;
  result.input_tokens = JsonUint32Member(usage, "prompt_tokens");
  result.output_tokens = JsonUint32Member(usage, "completion_tokens");
  result.total_tokens = JsonUint32Member(usage, "total_tokens");
  auto details = usage.find("prompt_tokens_details");
  if (details != usage.end() && details->is_object()) {
    result.cached_tokens = JsonUint32Member(*details, "cached_tokens");
  }
  return result;
}

}  // namespace borvik
