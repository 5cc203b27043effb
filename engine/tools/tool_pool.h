#pragma once

#include <nlohmann/json.hpp>
#include <spdlog/logger.h>

#include <memory>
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
  std::vector<ToolRegistry::ToolSchema> tools;
  ToolSchemaCache cache;

  static ToolPool Assemble(std::shared_ptr<ToolRegistry> registry, const ToolPoolDefinition& definition,
                           const ToolPoolContext& context, const std::shared_ptr<spdlog::logger>& logger);
  // Re-reads the registry, so tools registered since (MCP tools) join.
  void Refresh(const ToolPoolDefinition& definition, const ToolPoolContext& context);
  // The "tools" array of a chat request.
  nlohmann::json RenderToolsJson();
};

}  // namespace borvik
