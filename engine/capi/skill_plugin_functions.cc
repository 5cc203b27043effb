// The C interface's skill and plugin functions: thin shells over the skill loader, the plugin manager and the
// plugin runtime. Each holds the context mutex for its whole run, except the plugin runtime's operations, which
// follow one another under the plugin mutex instead.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "base/path_limits.h"
#include "base/string_util.h"
#include "borvik.h"
#include "capi/active_calls.h"
#include "capi/borvik_context.h"
#include "capi/c_boundary.h"
#include "extensions/plugin_manager.h"
#include "extensions/plugin_runtime.h"
#include "extensions/skill_list_json.h"
#include "extensions/skill_loader.h"

namespace borvik::sdk {

namespace {

// Turns each C call into one engine operation and one status code. An entry point rejects null or
// empty required arguments first, before ctx is used, then passes a lambda to one of two frames.
// WithPart serves the skill calls and the plugin listing, WithPluginRuntime the calls that change
// or reload plugins. The frame takes the locks and reports a missing engine part; the lambda does
// the work and returns the status, through Failed when the engine refuses.
constexpr char kSkillLoaderMissing[] = "SkillLoader not initialized";
constexpr char kPluginManagerMissing[] = "PluginManager not initialized";
constexpr char kPluginRuntimeMissing[] = "Plugin runtime not initialized";

// The common frame: the context mutex for the whole call, the engine part checked under it (-3, logged, when
// missing), and engine errors turned into -1.
template <typename Part, typename Body>
int32_t WithPart(borvik_context* ctx, std::shared_ptr<Part> borvik_context::*part, const char* missing,
                 Body&& body) {
  return RunAtBoundary(ctx->logger, BORVIK_ERROR, BORVIK_ERROR, [&]() -> int32_t {
    std::lock_guard<std::mutex> lock(ctx->mutex);
    const std::shared_ptr<Part>& object = ctx->*part;
    if (!object) {
      LogSdkError(ctx->logger, missing);
      return BORVIK_NOT_INITIALIZED;
    }
    // The body runs with ctx->mutex held, and std::mutex is not recursive, so a body must not call
    // a C function that locks the same context again.
    return body(*object);
  });
}

// The frame of the plugin runtime's operations: the runtime looked up under the context mutex, then the plugin
// mutex for the whole operation. Registering a plugin's MCP servers waits for their handshakes, which must not
// hold up every other call; shut-down waits for the operation and cuts those waits short.
template <typename Body>
int32_t WithPluginRuntime(borvik_context* ctx, Body&& body) {
  // Made outside the lambda, so it covers the waits for both mutexes and ends only after they are
  // released and the status is known.
  ActiveCalls::Guard guard(ctx->active_calls);
  return RunAtBoundary(ctx->logger, BORVIK_ERROR, BORVIK_ERROR, [&]() -> int32_t {
    // A copy, not a reference: it keeps the runtime alive once the context mutex is released, even
    // if the context's own pointer is reset in the meantime.
    std::shared_ptr<PluginRuntime> runtime;
    {
      std::lock_guard<std::mutex> lock(ctx->mutex);
      runtime = ctx->plugin_runtime;
    }
    if (!runtime) {
      LogSdkError(ctx->logger, kPluginRuntimeMissing);
      return BORVIK_NOT_INITIALIZED;
    }
    // Taken only after the inner block has released ctx->mutex, so this frame never holds both. An
    // operation queued here behind a slow one leaves skill calls and listings free to run.
    std::lock_guard<std::mutex> lock(ctx->plugin_mutex);
    return body(*runtime);
  });
}

// Writes a listing for the caller; an allocation failure is reported as an invalid argument, as the list
// functions have always done.
int32_t WriteListing(const nlohmann::json& document, char** out_json) {
  *out_json = CopyOut(ListingJson(document));
  return *out_json != nullptr ? BORVIK_OK : BORVIK_INVALID_ARGUMENT;
}

// Logs a refusal and gives back its status, so a lambda can refuse in one return statement.
int32_t Failed(borvik_context* ctx, const std::string& message) {
  LogSdkError(ctx->logger, message);
  return BORVIK_INVALID_ARGUMENT;
}

}  // namespace

}  // namespace borvik::sdk

using borvik::PluginRuntime;
using borvik::SkillLoader;
using borvik::sdk::Failed;
using borvik::sdk::IsNullOrEmpty;
using borvik::sdk::WithPart;
using borvik::sdk::WithPluginRuntime;

extern "C" {

int32_t borvik_skills_list(borvik_context* ctx, char** out_json) {
  // Both pointers are checked before the write through out_json. Clearing the result up front
  // means that a later failure, such as a missing loader, leaves null and not an old pointer.
  if (ctx == nullptr || out_json == nullptr) return BORVIK_INVALID_ARGUMENT;
  *out_json = nullptr;
  return WithPart(ctx, &borvik_context::skill_loader, borvik::sdk::kSkillLoaderMissing, [&](SkillLoader& loader) {
    // Folders and skills are read under the one lock, so no add or remove through this interface
    // can fall between the two and make the listing disagree with itself.
    return borvik::sdk::WriteListing(borvik::SkillListToJson(loader.GetSkillDirectories(), loader.GetAllSkills()),
                                     out_json);
  });
}

int32_t borvik_skill_add(borvik_context* ctx, const char* skill_dir) {
  if (ctx == nullptr || IsNullOrEmpty(skill_dir)) return BORVIK_INVALID_ARGUMENT;
  return WithPart(ctx, &borvik_context::skill_loader, borvik::sdk::kSkillLoaderMissing, [&](SkillLoader& loader) {
    if (!loader.AddSkillDirectory(skill_dir)) {
      return Failed(ctx, "Failed to add skill directory: " + borvik::PrintablePeerText(skill_dir));
    }
    return BORVIK_OK;
  });
}

int32_t borvik_skill_remove(borvik_context* ctx, const char* skill_dir) {
  if (ctx == nullptr || IsNullOrEmpty(skill_dir)) return BORVIK_INVALID_ARGUMENT;
  return WithPart(ctx, &borvik_context::skill_loader, borvik::sdk::kSkillLoaderMissing, [&](SkillLoader& loader) {
    if (!loader.RemoveSkillDirectory(skill_dir)) {
      return Failed(ctx, "Skill directory not registered: " + borvik::PrintablePeerText(skill_dir));
    }
    return BORVIK_OK;
  });
}

int32_t borvik_skill_set_enabled(borvik_context* ctx, const char* identifier, int32_t enabled) {
  if (ctx == nullptr || IsNullOrEmpty(identifier)) return BORVIK_INVALID_ARGUMENT;
  return WithPart(ctx, &borvik_context::skill_loader, borvik::sdk::kSkillLoaderMissing, [&](SkillLoader& loader) {
    // Any non-zero value enables, so 7 counts as 1. The false result covers both an unknown
    // identifier and one that several skills share, hence the double wording of the message.
    if (!loader.SetSkillEnabled(identifier, enabled != 0)) {
      return Failed(ctx, "Skill not found or ambiguous: " + borvik::PrintablePeerText(identifier));
    }
    return BORVIK_OK;
  });
}

int32_t borvik_skills_reload(borvik_context* ctx) {
  if (ctx == nullptr) return BORVIK_INVALID_ARGUMENT;
  return WithPart(ctx, &borvik_context::skill_loader, borvik::sdk::kSkillLoaderMissing, [&](SkillLoader& loader) {
    // No outcome is examined, so a folder that has lost its SKILL.md does not make the call fail;
    // it only yields no skill in the next listing.
    loader.ReloadSkills();
    return BORVIK_OK;
  });
}

int32_t borvik_plugins_list(borvik_context* ctx, char** out_json) {
  if (ctx == nullptr || out_json == nullptr) return BORVIK_INVALID_ARGUMENT;
  *out_json = nullptr;
  return WithPart(ctx, &borvik_context::plugin_manager, borvik::sdk::kPluginManagerMissing,
                  [&](borvik::PluginManager& manager) {
                    // Starting from an explicit array makes an empty plugin list come out as []
                    // and not as null.
                    nlohmann::json plugins = nlohmann::json::array();
                    for (const borvik::LoadedPlugin& plugin : manager.ListPlugins()) plugins.push_back(plugin.ToJson());
                    // Counted before the array is moved into the document; a moved-from json value
                    // is null and its size would read 0.
                    const size_t count = plugins.size();
                    return borvik::sdk::WriteListing(nlohmann::json{{"plugins", std::move(plugins)}, {"count", count}},
                                                     out_json);
                  });
}

int32_t borvik_plugin_add(borvik_context* ctx, const char* manifest_json, const char* plugin_dir) {
  if (ctx == nullptr || IsNullOrEmpty(manifest_json)) return BORVIK_INVALID_ARGUMENT;
  return WithPluginRuntime(ctx, [&](PluginRuntime& runtime) {
    // plugin_dir is optional: null and an empty string both mean no folder, and the runtime then
    // gets an empty path.
    const std::string folder = borvik::sdk::TextOrEmpty(plugin_dir);
    // The bound is inclusive: a folder of exactly kMaxPathBytes goes through, one byte more is
    // refused before the runtime sees the manifest.
    if (folder.size() > borvik::kMaxPathBytes) {
      return Failed(ctx, borvik::TooLongMessage("Plugin folder", folder.size(), borvik::kMaxPathBytes));
    }
    const std::filesystem::path root = folder.empty() ? std::filesystem::path() : std::filesystem::path(folder);
    // The plugin manager logs why a plugin was refused.
    if (!runtime.AddPlugin(manifest_json, root)) return Failed(ctx, "Failed to add plugin");
    return BORVIK_OK;
  });
}

int32_t borvik_plugin_remove(borvik_context* ctx, const char* name) {
  if (ctx == nullptr || IsNullOrEmpty(name)) return BORVIK_INVALID_ARGUMENT;
  return WithPluginRuntime(ctx, [&](PluginRuntime& runtime) {
    if (!runtime.RemovePlugin(name)) return Failed(ctx, "Plugin not found: " + borvik::PrintablePeerText(name));
    if (ctx->logger) ctx->logger->info("Plugin '{}' removed", borvik::PrintablePeerText(name));
    return BORVIK_OK;
  });
}

int32_t borvik_plugin_set_enabled(borvik_context* ctx, const char* name, int32_t enabled) {
  if (ctx == nullptr || IsNullOrEmpty(name)) return BORVIK_INVALID_ARGUMENT;
  return WithPluginRuntime(ctx, [&](PluginRuntime& runtime) {
    if (!runtime.SetEnabled(name, enabled != 0)) {
      return Failed(ctx, "Plugin not found: " + borvik::PrintablePeerText(name));
    }
    if (ctx->logger) {
      ctx->logger->info("Plugin '{}' {}", borvik::PrintablePeerText(name), enabled != 0 ? "enabled" : "disabled");
    }
    return BORVIK_OK;
  });
}

int32_t borvik_plugin_set_skill_enabled(borvik_context* ctx, const char* plugin_name, const char* skill_name,
                                        int32_t enabled) {
  if (ctx == nullptr || IsNullOrEmpty(plugin_name) || IsNullOrEmpty(skill_name)) return BORVIK_INVALID_ARGUMENT;
  return WithPluginRuntime(ctx, [&](PluginRuntime& runtime) {
    // The manager is reached through the runtime and not through ctx->plugin_manager, which is
    // read under the context mutex elsewhere. A missing manager is reported like an unknown skill.
    const std::shared_ptr<borvik::PluginManager> manager = runtime.plugin_manager();
    if (!manager || !manager->SetSkillEnabled(plugin_name, skill_name, enabled != 0)) {
      return Failed(ctx, "Plugin skill not found: " + borvik::PrintablePeerText(plugin_name) + ":" +
                             borvik::PrintablePeerText(skill_name));
    }
    // The switch went straight to the manager, so the runtime has to be told to refresh its skill
    // folders. This comes after the change and is skipped when nothing was found.
    runtime.refresh_skill_dirs();
    return BORVIK_OK;
  });
}

int32_t borvik_plugin_set_mcp_server_enabled(borvik_context* ctx, const char* plugin_name, const char* server_name,
                                             int32_t enabled) {
  if (ctx == nullptr || IsNullOrEmpty(plugin_name) || IsNullOrEmpty(server_name)) return BORVIK_INVALID_ARGUMENT;
  return WithPluginRuntime(ctx, [&](PluginRuntime& runtime) {
    if (!runtime.SetMcpServerEnabled(plugin_name, server_name, enabled != 0)) {
      return Failed(ctx, "Plugin MCP server not found: " + borvik::PrintablePeerText(plugin_name) + ":" +
                             borvik::PrintablePeerText(server_name));
    }
    return BORVIK_OK;
  });
}

int32_t borvik_plugins_reload(borvik_context* ctx) {
  if (ctx == nullptr) return BORVIK_INVALID_ARGUMENT;
  return WithPluginRuntime(ctx, [&](PluginRuntime& runtime) {
    // Errors of single plugins only show up in the log counts: with 3 enabled, 1 disabled and 2
    // errors the caller still gets BORVIK_OK.
    const borvik::PluginLoadResult result = runtime.ReloadAll();
    if (ctx->logger) {
      ctx->logger->info("Plugins reloaded: {} enabled, {} disabled, {} errors",
                        result.enabled_plugins.size(), result.disabled_plugins.size(),
                        result.errors.size());
    }
    return BORVIK_OK;
  });
}

}  // extern "C"
