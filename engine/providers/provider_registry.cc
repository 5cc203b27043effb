/*
 * Keeps entries, factories and built providers in three maps under one mutex. SetProviderEntry
 * stores an entry and drops the provider built from the old one; ResolveModel turns a reference
 * into an entry id and a model; GetProvider takes such an id and builds or reuses the provider.
 * The built-in factories all make an OpenAIProvider and differ only in the base URL used when the
 * entry has none.
 */
#include "providers/provider_registry.h"

#include "base/string_util.h"
#include "providers/openai_provider.h"

#include <cctype>
#include <cstdlib>

namespace borvik {
namespace {

ProviderFactory OpenAIFactory(std::string default_base_url) {
  return [default_base_url = std::move(default_base_url)](const ProviderEntry& entry,
                                                          const std::shared_ptr<spdlog::logger>& logger) {
    return std::make_shared<OpenAIProvider>(entry.api_key,
                                            entry.base_url.empty() ? default_base_url : entry.base_url,
                                            entry.timeout, logger);
  };
}

// The first model in configured order wins when several match by id or name. The pointer leads
// into the entry, so callers copy the model before they release the lock.
const ModelDefinition* find_model_definition(const ProviderEntry& entry, const std::string& name) {
  for (const ModelDefinition& model : entry.models) {
    if (model.id == name || model.name == name) return &model;
  }
  return nullptr;
}

// The key of a provider that has no configured entry: <ID>_API_KEY, else <ID>_KEY. A variable that is set,
// even to the empty text, ends the search.
std::string KeyFromEnvironment(const std::string& id) {
  std::string upper = id;
  // toupper is undefined for most negative values, hence the cast to unsigned char. A hyphen stays
  // as it is: openai-compatible looks up OPENAI-COMPATIBLE_API_KEY first.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const char* suffix : {"_API_KEY", "_KEY"}) {
    if (const char* value = std::getenv((upper + suffix).c_str())) return value;
  }
  return "";
}

}  // namespace

ProviderRegistry::ProviderRegistry(std::shared_ptr<spdlog::logger> logger) : logger_(std::move(logger)) {}

void ProviderRegistry::RegisterBuiltinFactories() {
  const ProviderFactory openai = OpenAIFactory(kDefaultOpenAIBaseUrl);
  const ProviderFactory gemini = OpenAIFactory(kDefaultGeminiBaseUrl);
  std::lock_guard<std::mutex> lock(mutex_);
  factories_["openai"] = openai;
  factories_["gemini"] = gemini;
  factories_["google"] = gemini;
  factories_["openrouter"] = OpenAIFactory(kDefaultOpenRouterBaseUrl);
  factories_["together"] = OpenAIFactory(kDefaultTogetherBaseUrl);
  factories_["openai-compatible"] = openai;
}

void ProviderRegistry::RegisterFactory(const std::string& id, ProviderFactory factory) {
  std::lock_guard<std::mutex> lock(mutex_);
  factories_[id] = std::move(factory);
}

void ProviderRegistry::SetProviderEntry(const ProviderEntry& entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_[entry.id] = entry;
  providers_.erase(entry.id);
}

std::optional<ResolvedModel> ProviderRegistry::ResolveModel(const std::string& reference) const {
  // Only the first slash separates, so x/y/z names model y/z of provider x, and /m1 counts as a
  // bare m1.
  const size_t slash = reference.find('/');
  const std::string provider_part = slash == std::string::npos ? "" : reference.substr(0, slash);
  const std::string model_part = slash == std::string::npos ? reference : reference.substr(slash + 1);
  // With nothing after the slash the whole reference is searched for, so p/ does not match a model
  // whose id or name is empty.
  const std::string& wanted = model_part.empty() ? reference : model_part;

  std::lock_guard<std::mutex> lock(mutex_);
  if (!provider_part.empty()) {
    auto entry = entries_.find(provider_part);
    if (entry == entries_.end()) {
      if (logger_) {
        logger_->warn("Provider '{}' from model '{}' is not configured", PrintablePeerText(provider_part),
                      PrintablePeerText(reference));
      }
      return std::nullopt;
    }
    const ModelDefinition* model = find_model_definition(entry->second, wanted);
    if (model == nullptr) return std::nullopt;
    ResolvedModel resolved{provider_part, *model};
    resolved.second.provider = provider_part;
    return resolved;
  }

  const ProviderEntry* found_in = nullptr;
  const ModelDefinition* found = nullptr;
  for (const auto& [id, entry] : entries_) {
    const ModelDefinition* model = find_model_definition(entry, wanted);
    if (model == nullptr) continue;
    // A match in a second entry makes the name ambiguous; two matches inside one entry do not,
    // since the search there stops at the first.
    if (found != nullptr) {
      if (logger_) {
        logger_->warn("Model '{}' matched multiple providers; specify provider explicitly",
                      PrintablePeerText(reference));
      }
      return std::nullopt;
    }
    found_in = &entry;
    found = model;
  }
  if (found == nullptr) return std::nullopt;
  ResolvedModel resolved{found_in->id, *found};
  resolved.second.provider = found_in->id;
  return resolved;
}

std::shared_ptr<LLMProvider> ProviderRegistry::GetProvider(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto cached = providers_.find(id); cached != providers_.end()) return cached->second;

  auto factory = factories_.find(id);
  if (factory == factories_.end()) {
    if (logger_) logger_->error("No factory registered for provider: {}", id);
    return nullptr;
  }
  auto entry = entries_.find(id);
  if (entry == entries_.end()) {
    ProviderEntry made;
    made.id = id;
    made.api_key = KeyFromEnvironment(id);
    // The made entry is kept, so the environment is not read again for this id, and ResolveModel
    // now finds the provider configured but without models.
    entry = entries_.emplace(id, std::move(made)).first;
  }
  // The factory runs while mutex_ is held, so it must not call back into the registry, which would
  // deadlock.
  std::shared_ptr<LLMProvider> provider = factory->second(entry->second, logger_);
  // A null result is not cached; the next call tries the factory again.
  if (!provider) return nullptr;
  if (!entry->second.encryption_public_key.empty()) {
    provider->set_encryption_public_key(entry->second.encryption_public_key);
  }
  providers_[id] = provider;
  return provider;
}

}  // namespace borvik
