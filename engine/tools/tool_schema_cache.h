#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "tools/tool_registry.h"

namespace borvik {

// Renders tool schemas into the function-tool objects of a chat request and keeps them, so a tool's JSON stays
// byte-identical from request to request (which keeps the provider's prompt cache warm). Name, parameters and
// description decide the rendering; entries are never replaced or removed.
class ToolSchemaCache {
 public:
  struct CachedEntry {
    nlohmann::json rendered;
  };

  ToolSchemaCache() : mutex_(std::make_unique<std::mutex>()) {}

  // The rendered object; the reference stays valid for the cache's life. Throws the JSON library's type error
  // when the parameters are neither an object nor null.
  const nlohmann::json& GetOrRender(const ToolRegistry::ToolSchema& schema);

 private:
  std::unique_ptr<std::mutex> mutex_;  // held through a pointer so the cache can move
  // tool name -> (parameters text, NUL, description) -> rendering
  std::unordered_map<std::string, std::unordered_map<std::string, CachedEntry>> entries_;
};

}  // namespace borvik
