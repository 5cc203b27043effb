#pragma once

#include <nlohmann/json.hpp>
#include <spdlog/logger.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/tool_registry.h"
#include "tools/tool_schema_cache.h"

namespace borvik {

// The tool lists of an agent loop's definition.
struct ToolPoolDefinition {
  std::vector<std::string> allowed_tools;     // empty, or the one entry "*": every tool
  std::vector<std::string> disallowed_tools;  // never offered
};

// How the loop runs.
struct ToolPoolContext {
  bool main_thread = true;  // a session's main agent; false for sub-agents
  bool async = false;       // a background sub-agent, limited to the asynchronous tool set
  std::string label;        // carried along for the loop; the pool does not read it
};

// One agent loop's selection of the registry's tools, rendered for each model request. Deferred tools are
// never in a pool; MCP tools always are.
struct ToolPool {
  std::shared_ptr<ToolRegistry> registry;
  std::vector<ToolRegistry::ToolSchema> tools;  // changed by Refresh only
  ToolSchemaCache cache;

  static ToolPool Assemble(std::shared_ptr<ToolRegistry> registry, const ToolPoolDefinition& definition,
                           const ToolPoolContext& context, const std::shared_ptr<spdlog::logger>& logger);
  // Re-reads the registry, so tools registered since (MCP tools) join. Keeps the selection when neither the
  // registry's tools nor the lists and context changed since the last refresh.
  void Refresh(const ToolPoolDefinition& definition, const ToolPoolContext& context);
  // The "tools" array of a chat request, kept until a refresh changes the selection.
  const nlohmann::json& RenderToolsJson();

 private:
  // What a selection was made from.
  struct Selection {
    uint64_t schemas_version = 0;
    ToolPoolDefinition definition;
    bool main_thread = true;
    bool async = false;
  };
  static bool SameSelection(const Selection& a, const Selection& b);

  std::optional<Selection> selection_;
  std::optional<nlohmann::json> rendered_;
};

}  // namespace borvik
