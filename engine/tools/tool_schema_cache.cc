#include "tools/tool_schema_cache.h"

namespace borvik {
namespace {

constexpr const char* kDraft07 = "http://json-schema.org/draft-07/schema#";

}  // namespace

const nlohmann::json& ToolSchemaCache::GetOrRender(const ToolRegistry::ToolSchema& schema) {
  std::lock_guard lock(*mutex_);
  auto& renderings = entries_[schema.name];
  // Compact JSON escapes control characters, so the first NUL always ends the parameter text. The description
  // is part of the key so that ToolSearch's list of deferred tools stays current.
  std::string key = schema.parameters.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  key.push_back('\0');
  key += schema.description;
  if (auto it = renderings.find(key); it != renderings.end()) return it->second.rendered;

  nlohmann::json parameters = schema.parameters;
  parameters["$schema"] = kDraft07;
  nlohmann::json rendered = {
      {"type", "function"},
      {"function", {{"name", schema.name}, {"description", schema.description}, {"parameters", std::move(parameters)}}},
  };
  return renderings.emplace(std::move(key), CachedEntry{std::move(rendered)}).first->second.rendered;
}

}  // namespace borvik
