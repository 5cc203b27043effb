#pragma once

#include "providers/llm_provider.h"
#include "providers/provider_config.h"

#include <spdlog/logger.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace borvik {

// Default endpoints of the built-in provider kinds, used when an entry has no base URL.
inline constexpr char kDefaultGeminiBaseUrl[] = "https://generativelanguage.googleapis.com/v1beta/openai";
inline constexpr char kDefaultOpenRouterBaseUrl[] = "https://openrouter.ai/api/v1";
inline constexpr char kDefaultTogetherBaseUrl[] = "https://api.together.xyz/v1";

// Builds a provider from its configured entry; the logger is the registry's.
using ProviderFactory = std::function<std::shared_ptr<LLMProvider>(const ProviderEntry& entry,
                                                                   const std::shared_ptr<spdlog::logger>& logger)>;

// A resolved model reference: the id of the provider entry it was found in, and a copy of the model's
// definition (whose `provider` holds that same id).
using ResolvedModel = std::pair<std::string, ModelDefinition>;

// The engine's table of model providers: configured entries by id, factories by id, and the providers built
// so far. Configuration pushes write it while sessions read it, so every operation holds the registry's own
// lock for its whole run (never while a provider runs a request). Entries and models leave it as copies and
// providers as shared pointers, which stay valid after a later push replaces the entry.
class ProviderRegistry {
 public:
  // `logger` may be null.
  explicit ProviderRegistry(std::shared_ptr<spdlog::logger> logger);

  // Registers "openai", "gemini", "google", "openrouter", "together" and "openai-compatible".
  void RegisterBuiltinFactories();
  // Registers (or replaces) the factory of one provider id.
  void RegisterFactory(const std::string& id, ProviderFactory factory);

  // Stores `entry` under its id, replacing an entry with that id and dropping its cached provider.
  void SetProviderEntry(const ProviderEntry& entry);

  // Resolves "provider/model" (the model part matched against a model's id or name within that entry) or a
  // bare model name (matched across all entries). Empty when nothing matches, when the named provider is not
  // configured, or when a bare name matches models of several entries; the last two are logged.
  std::optional<ResolvedModel> ResolveModel(const std::string& reference) const;

  // The provider of that id, built on first use by the factory of the same id from its entry (an entry is
  // made from the environment's <ID>_API_KEY, else <ID>_KEY, when none is configured). Null when no factory
  // is registered for the id.
  std::shared_ptr<LLMProvider> GetProvider(const std::string& id);

 private:
  std::shared_ptr<spdlog::logger> logger_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, ProviderFactory> factories_;
  std::unordered_map<std::string, ProviderEntry> entries_;
  std::unordered_map<std::string, std::shared_ptr<LLMProvider>> providers_;
};

}  // namespace borvik
