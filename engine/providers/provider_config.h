#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace borvik {

// Whole-transfer time-out of a blocking completion when the configuration gives none.
inline constexpr int32_t kDefaultProviderTimeoutSec = 30;

// The share of a model's context window the engine uses (its effective window) unless the model sets its own
// "effectiveContextWindowPercent".
inline constexpr int32_t kDefaultEffectiveContextWindowPercent = 95;
// Tokens of every model's effective window that the engine keeps free for the answer and its own additions: a
// turn whose estimate comes within this of the effective window stops before its request. An effective window
// no larger than this could never hold a turn.
inline constexpr int32_t kContextWindowReserveTokens = 3000;

// One model that a provider offers.
struct ModelDefinition {
  std::string id;        // what the provider's API calls the model
  std::string name;      // display name; resolution also matches it
  std::string provider;  // as configured; after resolution, the id of the entry where the model was found
  std::vector<std::string> input{"text"};  // as configured; see NormalizedInputFormats
  int32_t context_window = 128000;
  int32_t max_tokens = 8192;
  double temperature = 0.7;
  std::string default_thinking = "high";
  std::optional<int32_t> auto_compact_threshold_percent;
  std::optional<int32_t> effective_context_window_percent;

  // The input formats lower-cased and trimmed, blanks and repeats dropped; {"text"} when none remain.
  std::vector<std::string> NormalizedInputFormats() const;

  // "provider/short name" when `provider` is set, else the short name alone; the short name is `id`, or
  // `name` when `id` is empty.
  std::string QualifiedName() const;
};

// One configured provider: its endpoint, key and models.
struct ProviderEntry {
  std::string id;
  std::string base_url;  // empty: the factory's default endpoint
  std::string api_key;
  std::string api;                               // wire protocol name; kept, not acted on
  std::string encryption_public_key;             // PEM SubjectPublicKeyInfo; non-empty turns on body encryption
  int32_t timeout = kDefaultProviderTimeoutSec;  // seconds
  nlohmann::json extra;                          // provider-specific settings object, or null; kept, not acted on
  std::vector<ModelDefinition> models;

  // Reads an entry from its configuration object. "provider" (else `default_id`) only supplies the default
  // of "id". Throws nlohmann::json::type_error: 306 when `json` or a model is not an object, 302 when a listed
  // key holds the wrong JSON type. Ids, URLs and keys are not checked.
  static ProviderEntry FromJson(const nlohmann::json& json, const std::string& default_id);
};

// What a configuration pushed by the host must satisfy beyond what FromJson reads: "models" an array and "extra"
// an object when present (FromJson skips other types), and for every model: maximum tokens above 0, temperature
// within 0 to 2, context window above 0, effective-window and auto-compact threshold percents (when given) above
// 0 and at most 100, and an effective window (that percent, or kDefaultEffectiveContextWindowPercent, of the context window) larger than
// kContextWindowReserveTokens. Throws nlohmann::json::type_error (302) for a wrong type, std::invalid_argument
// for a value out of range. `entry` is what FromJson read from `json`.
void CheckPushedProviderConfig(const nlohmann::json& json, const ProviderEntry& entry);

// One input format lower-cased (ASCII) and trimmed.
std::string NormalizeInputFormat(std::string_view format);
// Every format normalised, blanks and repeats dropped, in order; {"text"} when none remain.
std::vector<std::string> NormalizeInputFormats(const std::vector<std::string>& formats);

}  // namespace borvik
