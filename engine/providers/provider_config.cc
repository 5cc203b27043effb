#include "providers/provider_config.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "base/json_number.h"
#include "base/string_util.h"

namespace borvik {
namespace {

using nlohmann::json;

// Every present key of `keys` is read (so each must hold the right type); the first one listed wins.
const json* Winner(const json& object, std::initializer_list<const char*> keys, auto&& check) {
  const json* winner = nullptr;
  // Innermost (last listed) first, each earlier key overriding, so that a wrongly typed key fails the read
  // even when another spelling is present.
  for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) {
    auto found = object.find(*it);
    if (found == object.end()) continue;
    check(*found);
    winner = &*found;
  }
  return winner;
}

std::string ReadConfigString(const json& object, std::initializer_list<const char*> keys, std::string fallback) {
  // get<std::string>() on a non-string raises the library's "type must be string" error.
  const json* value = Winner(object, keys, [](const json& v) {
    if (!v.is_string()) (void)v.get<std::string>();
  });
  return value ? value->get<std::string>() : std::move(fallback);
}

std::optional<int32_t> ReadOptionalInt32(const json& object, std::initializer_list<const char*> keys) {
  const json* value = Winner(object, keys, [](const json& v) { (void)JsonToInt32(v); });
  if (value == nullptr) return std::nullopt;
  return JsonToInt32(*value);
}

int32_t ReadInt32(const json& object, std::initializer_list<const char*> keys, int32_t fallback) {
  return ReadOptionalInt32(object, keys).value_or(fallback);
}

double ReadDouble(const json& object, const char* key, double fallback) {
  auto found = object.find(key);
  return found == object.end() ? fallback : found->get<double>();
}

// Raises the library's "cannot use value() with <type>" error for anything but an object.
void RequireObject(const json& value) {
  if (!value.is_object()) (void)value.value("id", std::string());
}

ModelDefinition ModelFromJson(const json& object) {
  RequireObject(object);
  ModelDefinition model;
  model.id = ReadConfigString(object, {"id"}, "");
  model.name = ReadConfigString(object, {"name"}, "");
  model.provider = ReadConfigString(object, {"provider"}, "");
  if (auto input = object.find("input"); input != object.end()) {
    model.input = input->get<std::vector<std::string>>();
    if (model.input.empty()) model.input = {"text"};
  }
  model.context_window = ReadInt32(object, {"contextWindow", "context_window"}, model.context_window);
  model.max_tokens = ReadInt32(object, {"maxTokens", "max_tokens"}, model.max_tokens);
  model.temperature = ReadDouble(object, "temperature", model.temperature);
  model.default_thinking =
      ReadConfigString(object, {"defaultThinking", "default_thinking", "thinking"}, model.default_thinking);
  model.auto_compact_threshold_percent =
      ReadOptionalInt32(object, {"autoCompactThresholdPercent", "auto_compact_threshold_percent"});
  model.effective_context_window_percent =
      ReadOptionalInt32(object, {"effectiveContextWindowPercent", "effective_context_window_percent"});
  return model;
}

// Raises the library's "type must be <kind>" error when `key` is present in `object` with another type.
void RequireTypeIfPresent(const json& object, const char* key, json::value_t kind) {
  auto found = object.find(key);
  if (found == object.end() || found->type() == kind) return;
  if (kind == json::value_t::array) (void)found->get<json::array_t>();
  (void)found->get<json::object_t>();
}

// The window percentages share one range: more than nothing, and at most the whole.
void CheckWindowPercent(const std::string& where, const char* key, int32_t percent) {
  if (percent <= 0 || percent > 100) {
    throw std::invalid_argument(where + ": " + key + " must be greater than 0 and at most 100");
  }
}

}  // namespace

void CheckPushedProviderConfig(const nlohmann::json& json, const ProviderEntry& entry) {
  RequireTypeIfPresent(json, "models", json::value_t::array);
  RequireTypeIfPresent(json, "extra", json::value_t::object);
  for (const ModelDefinition& model : entry.models) {
    const std::string where = "Provider " + PrintablePeerText(entry.id) + ", model " +
                              PrintablePeerText(model.id.empty() ? model.name : model.id);
    if (model.max_tokens <= 0) throw std::invalid_argument(where + ": maxTokens must be greater than 0");
    if (!(model.temperature >= 0.0 && model.temperature <= 2.0)) {
      throw std::invalid_argument(where + ": temperature must be between 0 and 2");
    }
    // Stored, any of these would end every later turn before its request, as a conversation too long for the
    // window.
    if (model.context_window <= 0) throw std::invalid_argument(where + ": contextWindow must be greater than 0");
    const int32_t percent = model.effective_context_window_percent.value_or(kDefaultEffectiveContextWindowPercent);
    CheckWindowPercent(where, "effectiveContextWindowPercent", percent);
    // At 0 or below, every turn would first ask the model for a summary of the conversation.
    if (model.auto_compact_threshold_percent) {
      CheckWindowPercent(where, "autoCompactThresholdPercent", *model.auto_compact_threshold_percent);
    }
    const int64_t effective = int64_t{percent} * model.context_window / 100;
    if (effective <= kContextWindowReserveTokens) {
      throw std::invalid_argument(where + ": the effective context window (" + std::to_string(percent) +
                                  "% of contextWindow, " + std::to_string(effective) +
                                  " tokens) must be larger than the " + std::to_string(kContextWindowReserveTokens) +
                                  " tokens the engine keeps free");
    }
  }
}

std::string NormalizeInputFormat(std::string_view format) {
  return Trim(AsciiLower(format));
}

std::vector<std::string> NormalizeInputFormats(const std::vector<std::string>& formats) {
  std::vector<std::string> result;
  for (const std::string& format : formats) {
    std::string normalized = NormalizeInputFormat(format);
    if (normalized.empty() || std::find(result.begin(), result.end(), normalized) != result.end()) continue;
    result.push_back(std::move(normalized));
  }
  if (result.empty()) result.emplace_back("text");
  return result;
}

std::vector<std::string> ModelDefinition::NormalizedInputFormats() const { return NormalizeInputFormats(input); }

std::string ModelDefinition::QualifiedName() const {
  const std::string& short_name = id.empty() ? name : id;
  return provider.empty() ? short_name : provider + "/" + short_name;
}

ProviderEntry ProviderEntry::FromJson(const nlohmann::json& json, const std::string& default_id) {
  RequireObject(json);
  ProviderEntry entry;
  entry.id = ReadConfigString(json, {"id"}, ReadConfigString(json, {"provider"}, default_id));
  entry.base_url = ReadConfigString(json, {"baseUrl", "base_url"}, "");
  entry.api_key = ReadConfigString(json, {"apiKey", "api_key"}, "");
  entry.api = ReadConfigString(json, {"api"}, "");
  entry.timeout = ReadInt32(json, {"timeout"}, kDefaultProviderTimeoutSec);
  entry.encryption_public_key = ReadConfigString(json, {"rsaPublicKey", "encryptionPublicKey", "encryption_public_key"}, "");
  if (auto extra = json.find("extra"); extra != json.end() && extra->is_object()) entry.extra = *extra;
  if (auto models = json.find("models"); models != json.end() && models->is_array()) {
    entry.models.reserve(models->size());
    for (const auto& element : *models) entry.models.push_back(ModelFromJson(element));
  }
  return entry;
}

}  // namespace borvik
