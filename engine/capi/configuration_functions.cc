// The C interface's configuration functions: model providers, Python and Node.js runtimes, MCP services.
#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>
#include <string>

#include "agent/agent.h"
#include "base/json_parse.h"
#include "base/string_util.h"
#include "borvik.h"
#include "capi/active_calls.h"
#include "capi/borvik_context.h"
#include "capi/c_boundary.h"
#include "extensions/mcp_service_config.h"
#include "extensions/mcp_tool_manager.h"
#include "providers/provider_config.h"
#include "providers/provider_registry.h"
#include "tools/tool_registry.h"

namespace borvik::sdk {

namespace {

constexpr char kDefaultApi[] = "openai-completions";

std::string OrPlaceholder(const std::string& text, const char* placeholder) {
  return text.empty() ? std::string(placeholder) : PrintablePeerText(text);
}

// The frame both runtime functions share; `record` hands the texts to the agent.
template <typename Record>
int32_t SetRuntime(borvik_context* ctx, int32_t kind, const char* version, const char* path, const char* dir,
                   const char* log_format, Record&& record) {
  if (ctx == nullptr) return BORVIK_INVALID_ARGUMENT;
  return RunAtBoundary(ctx->logger, BORVIK_INVALID_ARGUMENT, BORVIK_ERROR, [&]() -> int32_t {
    std::lock_guard<std::mutex> lock(ctx->mutex);
    if (!ctx->agent) {
      LogSdkError(ctx->logger, "Agent not initialized");
      return BORVIK_NOT_INITIALIZED;
    }
    const bool managed = kind == 0;
    const std::string version_text = TextOrEmpty(version);
    const std::string path_text = TextOrEmpty(path);
    const std::string dir_text = TextOrEmpty(dir);
    record(*ctx->agent, managed, version_text, path_text, dir_text);
    if (ctx->logger) {
      ctx->logger->info(fmt::runtime(log_format), managed ? "managed" : "system",
                        OrPlaceholder(version_text, "(default)"), OrPlaceholder(path_text, "(auto)"),
                        OrPlaceholder(dir_text, "(none)"));
    }
    return BORVIK_OK;
  });
}

}  // namespace

}  // namespace borvik::sdk

using borvik::sdk::IsNullOrEmpty;
using borvik::sdk::RunAtBoundary;

extern "C" {

int32_t borvik_set_model_config(borvik_context* ctx, const char* config_json) {
  if (ctx == nullptr || config_json == nullptr) return BORVIK_INVALID_ARGUMENT;
  // Every failure here is a document that cannot be read: a syntax error or a key of the wrong type.
  return RunAtBoundary(ctx->logger, BORVIK_INVALID_CONFIG, BORVIK_INVALID_CONFIG, [&]() -> int32_t {
    std::lock_guard<std::mutex> lock(ctx->mutex);
    if (!ctx->provider_registry) return BORVIK_NOT_INITIALIZED;
    const nlohmann::json document = borvik::ParseJson(config_json);
    borvik::ProviderEntry entry = borvik::ProviderEntry::FromJson(document, "");
    borvik::CheckPushedProviderConfig(document, entry);
    if (entry.id.empty()) return BORVIK_INVALID_ARGUMENT;
    if (entry.api.empty()) entry.api = borvik::sdk::kDefaultApi;
    ctx->provider_registry->SetProviderEntry(entry);
    if (ctx->logger) {
      ctx->logger->info("Model provider updated: id={}, models={}", borvik::PrintablePeerText(entry.id),
                        entry.models.size());
    }
    return BORVIK_OK;
  });
}

int32_t borvik_set_python_binary(borvik_context* ctx, int32_t kind, const char* version, const char* path,
                                 const char* venv_dir) {
  return borvik::sdk::SetRuntime(
      ctx, kind, version, path, venv_dir,
      "Python binary config updated: type={}, version={}, path={}, venv_dir={}",
      [](borvik::Agent& agent, bool managed, const std::string& v, const std::string& p, const std::string& d) {
        agent.SetPythonBinary(managed, v, p, d);
      });
}

int32_t borvik_set_node_binary(borvik_context* ctx, int32_t kind, const char* version, const char* path,
                               const char* workspace_dir) {
  return borvik::sdk::SetRuntime(
      ctx, kind, version, path, workspace_dir,
      "Node.js binary config updated: type={}, version={}, path={}, workspace_dir={}",
      [](borvik::Agent& agent, bool managed, const std::string& v, const std::string& p, const std::string& d) {
        agent.SetNodeBinary(managed, v, p, d);
      });
}

int32_t borvik_mcp_register_service(borvik_context* ctx, const char* service_json) {
  if (ctx == nullptr || IsNullOrEmpty(service_json)) return BORVIK_INVALID_ARGUMENT;
  // The handshake runs without the context mutex, so shut-down waits for this call (and cuts its waits short).
  const std::shared_ptr<borvik::sdk::ActiveCalls> calls = ctx->active_calls;
  borvik::sdk::ActiveCalls::Guard guard(calls);
  const std::shared_ptr<spdlog::logger> logger = ctx->logger;
  try {
    std::shared_ptr<borvik::MCPToolManager> manager;
    std::shared_ptr<borvik::sdk::EventDelivery> events;
    {
      std::lock_guard<std::mutex> lock(ctx->mutex);
      manager = ctx->mcp_tool_manager;
      events = ctx->events;
    }
    if (!manager) return BORVIK_NOT_INITIALIZED;

    borvik::McpServiceDescription service;
    try {
      service = borvik::ReadMcpServiceDescription(service_json);
    } catch (const borvik::McpDescriptionError& e) {
      borvik::sdk::LogSdkError(logger, e.what());
      return BORVIK_INVALID_ARGUMENT;
    }

    // A service that cannot be reached is no failure of the call: it simply contributes no tools. Its
    // handshake may take up to the service's time-out, and a service may list tens of thousands of tools,
    // during which every other call must go on: the handshake, the listing and the building of the tools'
    // entries run without the context mutex, which is taken only to publish them.
    std::lock_guard<std::mutex> registering(ctx->mcp_registration_mutex);
    const auto closing = [calls] { return calls->closing(); };
    try {
      manager->DiscoverService(service, borvik::MCPToolManager::kApplicationOwner, closing);
      // Destroyed after the mutex is released, with the tools the publication replaced.
      borvik::MCPToolManager::Publication publication = manager->Prepare(
          service.name, [events](const nlohmann::json& payload) { events->EmitToolTextDelta(payload); },
          service.defer_tools);
      std::lock_guard<std::mutex> lock(ctx->mutex);
      if (!ctx->tool_registry) throw std::runtime_error("Tool registry not initialized");
      manager->Publish(*ctx->tool_registry, publication);
    } catch (const std::exception& e) {
      if (logger) {
        logger->warn("Failed to discover tools for MCP service '{}': {}", borvik::PrintablePeerText(service.name),
                     borvik::PrintablePeerText(e.what(), borvik::kShownPeerMessageBytes));
      }
    }
    if (logger) {
      logger->info("MCP service registered successfully: name={}, transport={}, deferred={}",
                   borvik::PrintablePeerText(service.name), service.type, service.defer_tools);
    }
    return BORVIK_OK;
  } catch (const std::exception& e) {
    borvik::sdk::LogSdkError(logger, std::string("Failed to register MCP service: ") + e.what());
    return BORVIK_ERROR;
  } catch (...) {
    borvik::sdk::LogSdkError(logger, "Failed to register MCP service: Unknown error");
    return BORVIK_ERROR;
  }
}

}  // extern "C"
