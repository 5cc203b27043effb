#include "providers/openai_wire.h"

#include "model/json_parse.h"
#include "model/string_util.h"

#include <cstdint>

namespace borvik {

nlohmann::json ParseJsonLenient(std::string_view text) {
  nlohmann::json value = ParseJson(text, /*allow_exceptions=*/false);
  if (value.is_discarded() && !IsValidUtf8(text)) value = ParseJson(ToValidUtf8(text), /*allow_exceptions=*/false);
  return value;
}

TokenUsage ReadOpenAIUsage(const nlohmann::json& usage) {
  TokenUsage result;
  result.input_tokens = usage.value("prompt_tokens", uint32_t{0});
  result.output_tokens = usage.value("completion_tokens", uint32_t{0});
  result.total_tokens = usage.value("total_tokens", uint32_t{0});
  auto details = usage.find("prompt_tokens_details");
  if (details != usage.end() && details->is_object()) {
    result.cached_tokens = details->value("cached_tokens", uint32_t{0});
  }
  return result;
}

}  // namespace borvik
