#include "capi/borvik_context.h"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <system_error>
#include <utility>

#include "agent/agent.h"
#include "base/private_files.h"
#include "base/string_util.h"
#include "capi/c_boundary.h"
#include "capi/runtime_layout.h"
#include "delegation/builtin_tool_set.h"
#include "extensions/mcp_tool_manager.h"
#include "extensions/plugin_manager.h"
#include "extensions/plugin_runtime.h"
#include "extensions/plugin_skill_loader.h"
#include "extensions/skill_catalog.h"
#include "extensions/skill_loader.h"
#include "model/database.h"
#include "model/session_manager.h"
#include "providers/provider_registry.h"
#include "tools/automation_scheduler.h"
#include "tools/tool_registry.h"

namespace borvik::sdk {

namespace {

std::filesystem::path DefaultBaseDir() {
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : ".") / ".borvik";
}

// True when `text` is absent or UTF-8; otherwise says on the console, as start-up reports its errors, which
// argument is not.
bool Utf8Argument(const char* text, const char* label) {
  if (IsNullOrEmpty(text) || IsValidUtf8(text)) return true;
  std::cerr << "Error: " << label << " is not valid UTF-8" << std::endl;
  return false;
}

// The engine's one logger: every level passes the logger, the console sink writes info and above.
std::shared_ptr<spdlog::logger> MakeEngineLogger() {
  auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(spdlog::color_mode::automatic);
  sink->set_level(spdlog::level::info);
  auto logger = std::make_shared<spdlog::logger>("borvik_sdk", std::move(sink));
  logger->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%^%l%$] %v");
  logger->set_level(spdlog::level::trace);
  logger->flush_on(spdlog::level::off);
  // Registers it under its name too, replacing a logger of an earlier context.
  spdlog::set_default_logger(logger);
  return logger;
}

bool create_agent_internal(borvik_context* ctx) {
  try {
    std::lock_guard<std::mutex> lock(ctx->mutex);
    if (!ctx->skill_catalog || !ctx->database || !ctx->session_manager || !ctx->provider_registry) {
      LogSdkError(ctx->logger, "Context is not fully initialized");
      return false;
    }
    ctx->tool_registry = std::make_shared<ToolRegistry>(ctx->logger, ctx->base_dir, ctx->skill_catalog,
                                                        ctx->identifier);
    RegisterBuiltinTools(*ctx->tool_registry);
    // Sessions that end for good (sub-agents, automation runs) take their stdio MCP processes with them.
    std::weak_ptr<MCPToolManager> mcp = ctx->mcp_tool_manager;
    ctx->tool_registry->SetSessionEndedCallback([mcp](const std::string& session_id) {
      if (std::shared_ptr<MCPToolManager> manager = mcp.lock()) manager->RemoveSession(session_id);
    });
    std::shared_ptr<EventDelivery> events = ctx->events;
    ctx->agent = std::make_shared<Agent>(
        ctx->base_dir, ctx->database, ctx->provider_registry, ctx->session_manager, ctx->tool_registry,
        [events](AgentEvent event) { events->EmitAgentEvent(std::move(event)); }, ctx->logger);
    // Automation jobs without a folder of their own run where sessions without one do.
    ctx->agent->SetDefaultWorkspaceDir(ctx->workspace_dir);
    if (ctx->logger) ctx->logger->info("Main agent runtime created");
    return true;
  } catch (const std::exception& e) {
    LogSdkError(ctx->logger, e.what());
    return false;
  } catch (...) {
    LogSdkError(ctx->logger, "Unknown error");
    return false;
  }
}

}  // namespace

borvik_context* InitContext(const char* identifier, const char* base_dir, const char* workspace_dir,
                            const char* db_path) {
  // Both folders reach the session listings (the workspace as the folder of new sessions); a path that is not
  // UTF-8 would be stored and shown there.
  if (!Utf8Argument(base_dir, "Base directory") || !Utf8Argument(workspace_dir, "Workspace directory")) return nullptr;
  try {
    const std::filesystem::path base = !IsNullOrEmpty(base_dir) ? std::filesystem::path(base_dir) : DefaultBaseDir();
    CreatePrivateDirectories(base);
    const std::filesystem::path workspace =
        !IsNullOrEmpty(workspace_dir) ? std::filesystem::path(workspace_dir) : base / "workspace";
    const std::filesystem::path database_path =
        !IsNullOrEmpty(db_path) ? std::filesystem::path(db_path) : base / "borvik.db";

    // A bare file name lives in the working directory, which exists.
    const std::filesystem::path database_dir = database_path.parent_path();
    if (!database_dir.empty()) {
      std::error_code error;
      CreatePrivateDirectories(database_dir, error);
      if (error) {
        std::cerr << "Error: Failed to create database directory '" << database_dir.string()
                  << "': " << error.message() << std::endl;
        return nullptr;
      }
    }

    if (!EnsureRuntimeLayout(base)) {
      std::cerr << "Error: Failed to initialize runtime layout" << std::endl;
      return nullptr;
    }

    auto ctx = std::make_unique<borvik_context>();
    ctx->identifier = TextOrEmpty(identifier);
    ctx->logger = MakeEngineLogger();
    ctx->events = std::make_shared<EventDelivery>(ctx->logger);
    const std::shared_ptr<spdlog::logger>& logger = ctx->logger;
    logger->info("Borvik SDK initializing (embedded engine) from dynamic in-memory config");
    logger->info("Borvik SDK db file: {}", database_path.string());

    ctx->database = std::make_shared<Database>(database_path, logger);
    ctx->session_manager = std::make_shared<SessionManager>(logger, ctx->database, base);
    ctx->base_dir = base;
    ctx->workspace_dir = workspace;
    ctx->db_path = database_path;

    ctx->skill_loader = std::make_shared<SkillLoader>(logger);
    ctx->plugin_skill_loader = std::make_shared<PluginSkillLoader>(logger, ctx->skill_loader);
    ctx->skill_catalog = std::make_shared<SkillCatalog>(ctx->skill_loader, ctx->plugin_skill_loader);
    ctx->mcp_tool_manager = std::make_shared<MCPToolManager>(logger);
    ctx->plugin_manager = std::make_shared<PluginManager>(logger);
    ctx->provider_registry = std::make_shared<ProviderRegistry>(logger);
    ctx->provider_registry->RegisterBuiltinFactories();

    logger->info("Borvik SDK fully initialized with embedded engine");
    if (!create_agent_internal(ctx.get())) {
      LogSdkError(ctx->logger, "Failed to create default main agent");
      FreeContext(ctx.release());
      return nullptr;
    }

    std::shared_ptr<EventDelivery> events = ctx->events;
    ctx->plugin_runtime = std::make_shared<PluginRuntime>(
        ctx->plugin_manager, ctx->plugin_skill_loader, ctx->mcp_tool_manager, ctx->tool_registry,
        [events](const nlohmann::json& payload) { events->EmitToolTextDelta(payload); }, logger);
    std::shared_ptr<ActiveCalls> calls = ctx->active_calls;
    ctx->plugin_runtime->set_cancel([calls] { return calls->closing(); });
    return ctx.release();
  } catch (const std::exception& e) {
    std::cerr << "Failed to initialize Borvik SDK: " << e.what() << std::endl;
    return nullptr;
  } catch (...) {
    std::cerr << "Failed to initialize Borvik SDK: Unknown error" << std::endl;
    return nullptr;
  }
}

int32_t FreeContext(borvik_context* ctx) {
  if (ctx == nullptr) return -2;
  try {
    std::shared_ptr<Agent> agent;
    std::shared_ptr<AutomationScheduler> scheduler;
    std::shared_ptr<ToolRegistry> tool_registry;
    {
      std::lock_guard<std::mutex> lock(ctx->mutex);
      agent = ctx->agent;
      if (agent) scheduler = agent->automation_scheduler();
      tool_registry = ctx->tool_registry;
    }
    // It ends the runs in flight and waits for them, and their events need no lock of ours: never under the mutex.
    if (scheduler) {
      scheduler->Stop();
      if (ctx->logger) ctx->logger->info("Stopping automation scheduler...");
    }

    // Turns still running would go on using the engine objects and emitting into this context: each is stopped.
    ctx->active_calls->BeginClosing();
    if (agent) {
      for (const std::string& session_id : ctx->active_calls->RunningTurns()) {
        try {
          agent->Stop(session_id);
        } catch (const std::invalid_argument&) {
          // Deleted meanwhile; its loop was stopped all the same.
        }
      }
    }
    if (!ctx->active_calls->WaitIdle(kShutdownTurnWait) && ctx->logger) {
      ctx->logger->warn("Shutting down while engine calls are still running");
    }
    // What any session's commands left running, process groups they left included, ends with the context.
    if (tool_registry) tool_registry->session_processes().EndAll();
    if (ctx->events) ctx->events->Close(kShutdownDeliveryWait);
    if (ctx->logger) ctx->logger->info("Borvik SDK context freed");
  } catch (const std::exception& e) {
    std::cerr << "Error freeing context: " << e.what() << std::endl;
    return -1;
  } catch (...) {
    std::cerr << "Error freeing context: Unknown error" << std::endl;
    return -1;
  }
  delete ctx;
  return 0;
}

}  // namespace borvik::sdk
