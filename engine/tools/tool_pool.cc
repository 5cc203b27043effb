/*
 * Chooses which of the registry's tools an agent loop is offered and renders them as the JSON
 * array for a model request. Assemble makes a pool and runs its first Refresh. Later Refresh calls
 * rebuild the tool list only when the registry's version, the lists or the loop's mode changed,
 * and then drop the rendered array, which RenderToolsJson makes again when next asked.
 */
#include "tools/tool_pool.h"

#include <string_view>
#include <unordered_set>
#include <utility>

namespace borvik {
namespace {

using NameSet = std::unordered_set<std::string>;

// Tools only a session's main agent may use.
const NameSet& AgentDisallowedTools() {
  static const NameSet names{"Agent", "AskUserQuestion"};
  return names;
}

// The only tools a background loop may use.
const NameSet& AsyncAllowedTools() {
  static const NameSet names{"Read", "Glob",  "Grep",  "Bash",       "PowerShell", "WebFetch",
                             "WebSearch", "Edit", "Write", "Skill", "ToolSearch", "DeferExecuteTool"};
  return names;
}

// {"*"} allows everything, but in {"*", "Read"} the star is compared as an ordinary name, so Read
// is the one let through.
bool AllowsAll(const ToolPoolDefinition& definition) {
  const auto& allowed = definition.allowed_tools;
  return allowed.empty() || (allowed.size() == 1 && allowed.front() == "*");
}

}  // namespace

ToolPool ToolPool::Assemble(std::shared_ptr<ToolRegistry> registry, const ToolPoolDefinition& definition,
                            const ToolPoolContext& context, const std::shared_ptr<spdlog::logger>& logger) {
  ToolPool pool;
  pool.registry = std::move(registry);
  if (!pool.registry) {
    if (logger) logger->warn("ToolPool::Assemble called with null registry; pool is empty");
    return pool;
  }
  pool.Refresh(definition, context);
  if (logger) {
    logger->debug("ToolPool assembled: {} tools (main_thread={}, async={}, allow_all={})", pool.tools.size(),
                  context.main_thread, context.async, AllowsAll(definition));
  }
  return pool;
}

// Lists are compared in order, so the same names rearranged count as a change and cause a rebuild.
bool ToolPool::SameSelection(const Selection& a, const Selection& b) {
  return a.schemas_version == b.schemas_version && a.definition.allowed_tools == b.definition.allowed_tools &&
         a.definition.disallowed_tools == b.definition.disallowed_tools && a.main_thread == b.main_thread &&
         a.async == b.async;
}

void ToolPool::Refresh(const ToolPoolDefinition& definition, const ToolPoolContext& context) {
  if (!registry) {
    tools.clear();
    selection_.reset();
    rendered_.reset();
    return;
  }
  Selection wanted{registry->schemas_version(), definition, context.main_thread, context.async};
  if (selection_ && SameSelection(*selection_, wanted)) return;
  tools.clear();
  rendered_.reset();
  const bool allow_all = AllowsAll(definition);
  const NameSet allowed(definition.allowed_tools.begin(), definition.allowed_tools.end());
  const NameSet disallowed(definition.disallowed_tools.begin(), definition.disallowed_tools.end());
  for (auto& schema : registry->GetToolSchemas(&wanted.schemas_version)) {
    const std::string& name = schema.name;
    // MCP tools skip all four filters, the disallowed list included. For other names the
    // main-agent rule comes first, so allowing "Agent" does not give it to a sub-agent.
    if (!name.starts_with("mcp__")) {
      if (!context.main_thread && AgentDisallowedTools().contains(name)) continue;
      if (context.async && !AsyncAllowedTools().contains(name)) continue;
      if (disallowed.contains(name)) continue;
      if (!allow_all && !allowed.contains(name)) continue;
    }
    tools.push_back(std::move(schema));
  }
  selection_ = std::move(wanted);
}

// The reference stays good until a Refresh rebuilds or clears the pool; an empty pool gives []
// rather than null.
const nlohmann::json& ToolPool::RenderToolsJson() {
  if (!rendered_) {
    nlohmann::json rendered = nlohmann::json::array();
    for (const auto& schema : tools) rendered.push_back(cache.GetOrRender(schema));
    rendered_ = std::move(rendered);
  }
  return *rendered_;
}

}  // namespace borvik
