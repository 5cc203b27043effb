#pragma once

#include <spdlog/logger.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "borvik.h"
#include "capi/active_calls.h"
#include "capi/event_delivery.h"

namespace borvik {
class Agent;
class Database;
class MCPToolManager;
class PluginManager;
class PluginRuntime;
class PluginSkillLoader;
class ProviderRegistry;
class SessionManager;
class SkillCatalog;
class SkillLoader;
class ToolRegistry;
}  // namespace borvik

// The engine context behind the C interface's opaque handle: the logger, the context mutex and one shared
// reference to every engine object. Members are destroyed in reverse order, so the event receiver goes first and
// the logger last.
struct borvik_context {
  std::shared_ptr<spdlog::logger> logger;
  std::mutex mutex;
  std::shared_ptr<borvik::Database> database;
  std::shared_ptr<borvik::SessionManager> session_manager;
  std::shared_ptr<borvik::SkillLoader> skill_loader;
  std::shared_ptr<borvik::PluginSkillLoader> plugin_skill_loader;
  std::shared_ptr<borvik::SkillCatalog> skill_catalog;
  std::shared_ptr<borvik::MCPToolManager> mcp_tool_manager;
  std::shared_ptr<borvik::PluginManager> plugin_manager;
  std::shared_ptr<borvik::PluginRuntime> plugin_runtime;
  std::shared_ptr<borvik::ProviderRegistry> provider_registry;
  std::shared_ptr<borvik::ToolRegistry> tool_registry;
  std::shared_ptr<borvik::Agent> agent;
  std::string identifier;
  std::filesystem::path base_dir;
  std::filesystem::path workspace_dir;
  std::filesystem::path db_path;
  // Calls that run without the context mutex; shut-down waits for them.
  std::shared_ptr<borvik::sdk::ActiveCalls> active_calls = std::make_shared<borvik::sdk::ActiveCalls>();
  // MCP registrations follow one another, as they did under the context mutex; their handshakes no longer hold
  // that mutex, so a slow service delays only other registrations.
  std::mutex mcp_registration_mutex;
  // The plugin runtime's operations follow one another under this mutex rather than the context mutex: adding
  // or enabling a plugin waits for its MCP servers' handshakes.
  std::mutex plugin_mutex;
  // The event receiver; the engine's callbacks share it, so they never reach a destroyed context.
  std::shared_ptr<borvik::sdk::EventDelivery> events;
};

namespace borvik::sdk {

// How long shut-down waits for message turns still running, and for event deliveries in flight.
inline constexpr std::chrono::milliseconds kShutdownTurnWait{10000};
inline constexpr std::chrono::milliseconds kShutdownDeliveryWait{2000};

// Start-up and shut-down behind borvik_init and borvik_free.
borvik_context* InitContext(const char* identifier, const char* base_dir, const char* workspace_dir,
                            const char* db_path);
int32_t FreeContext(borvik_context* ctx);

}  // namespace borvik::sdk
