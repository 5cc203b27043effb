// The C interface of the knowledge-index stand-in: argument checks, the context registry and the test hooks; the
// work is done by LibraryContext and IndexClient.
//
// Test hooks, read from the environment when a context is made (pellan_init):
//   PELLAN_STANDIN_CALL_LOG=<file>       appends one line per call: the function's name, then its arguments
//                                        separated by tabs (configurations, which hold keys, are never written).
//   PELLAN_STANDIN_DELAY_<function>=<ms> waits that long at the start of each call of the function.
//   PELLAN_STANDIN_CODE_<function>=<n>   makes each call of the function answer the status code n without doing
//                                        anything (pellan_init answers null); the last error is the text of
//                                        PELLAN_STANDIN_ERROR_<function>, else "forced failure of <function>".
//   PELLAN_STANDIN_EXTRA_EVENTS=<kinds>  comma-separated events sent ahead of each pellan_client_start's own:
//                                        "foreign" (type "pellan.standin.foreign"), "wrong-types" (a status event
//                                        whose "pendingCount" and "running" are texts), "array" (a status event
//                                        whose payload is a JSON array), "invalid-json" (a payload that is no JSON).
//   PELLAN_STANDIN_RENAME_AFTER_LISTING=<from>,<to>[;<from>,<to>...]
//                                        once a whole-folder scan has listed the folder and before it reads a
//                                        file, renames each <from> to its <to> in order (paths inside the working
//                                        folder), as another program could at that moment.
//   PELLAN_STANDIN_MOVE_BEFORE_LISTING=<folder>,<to>[;<folder>,<to>...]
//                                        right before a listing opens <folder> (once each; a scan has listed its
//                                        parent by then), renames it to <to> (inside the working folder, or an
//                                        absolute path outside it), or removes it with everything below it when
//                                        <to> is empty, as another program could at that moment.
//   PELLAN_STANDIN_WARNING_LOG=<file>    appends the library's warnings to the file instead of standard error.
//   PELLAN_STANDIN_WATCH_LIMIT=<n>       the inotify watches a client may take, in place of its share of the
//                                        user's (an eighth of fs.inotify.max_user_watches).
//   PELLAN_STANDIN_RESCAN_INTERVAL_MS=<ms>
//                                        how often a client lists its folder again while some folder of it has no
//                                        watch, in place of once a minute.
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>

#include "library_context.h"
#include "pellan_c.h"

namespace {

using pellan::LibraryContext;

std::mutex& pellanRegistryMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<void*, std::shared_ptr<LibraryContext>>& pellanRegistry() {
  static auto* contexts = new std::map<void*, std::shared_ptr<LibraryContext>>();
  return *contexts;
}

std::shared_ptr<LibraryContext> findPellanContext(void* handle) {
  if (!handle) return nullptr;
  std::lock_guard lock(pellanRegistryMutex());
  auto it = pellanRegistry().find(handle);
  return it == pellanRegistry().end() ? nullptr : it->second;
}

const char* textOrNull(const char* text) { return text ? text : "(null)"; }

char* copyForCaller(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// Runs one call on a known context: logs it, applies its delay and forced code, clears the last error, and turns
// anything thrown into PELLAN_ERROR.
template <typename Body>
int32_t runPellanCall(void* handle, const char* function, std::initializer_list<std::string_view> arguments,
                      Body body) {
  std::shared_ptr<LibraryContext> context = findPellanContext(handle);
  if (!context) return PELLAN_NOT_INITIALIZED;
  context->hooks().logCall(function, arguments);
  context->hooks().delay(function);
  context->clearError();
  if (auto forced = context->hooks().forcedCode(function)) {
    return context->fail(*forced, context->hooks().forcedError(function));
  }
  try {
    return body(*context);
  } catch (const std::exception& e) {
    return context->fail(PELLAN_ERROR, e.what());
  } catch (...) {
    return context->fail(PELLAN_ERROR, "unexpected failure");
  }
}

bool isJsonObjectText(const char* text) {
  return text && nlohmann::json::parse(text, nullptr, false).is_object();
}

}  // namespace

extern "C" {

void* pellan_init(const char* identifier, const char* file_parser_config, const char* embedding_config,
                  const char* reranker_config) {
  try {
    pellan::StandinHooks hooks = pellan::StandinHooks::fromEnvironment();
    hooks.logCall("pellan_init", {textOrNull(identifier)});
    hooks.delay("pellan_init");
    if (hooks.forcedCode("pellan_init")) return nullptr;
    if (!identifier || !isJsonObjectText(file_parser_config) || !isJsonObjectText(embedding_config) ||
        !isJsonObjectText(reranker_config)) {
      return nullptr;
    }
    auto context = std::make_shared<LibraryContext>(identifier, std::move(hooks));
    void* handle = context.get();
    std::lock_guard lock(pellanRegistryMutex());
    pellanRegistry()[handle] = std::move(context);
    return handle;
  } catch (...) {
    return nullptr;
  }
}

int32_t pellan_free(void* context) {
  std::shared_ptr<LibraryContext> owned = findPellanContext(context);
  if (!owned) return PELLAN_NOT_INITIALIZED;
  owned->hooks().logCall("pellan_free", {});
  if (owned->events().isDeliveryThread()) {
    return owned->fail(PELLAN_ERROR, "a context cannot be freed from inside its event handler");
  }
  {
    std::lock_guard lock(pellanRegistryMutex());
    pellanRegistry().erase(context);
  }
  owned->shutdown();
  return PELLAN_OK;
}

const char* pellan_get_last_error(void* context) {
  std::shared_ptr<LibraryContext> owned = findPellanContext(context);
  if (!owned) return nullptr;
  owned->hooks().logCall("pellan_get_last_error", {});
  return owned->lastError();
}

void pellan_free_string(char* text) { std::free(text); }

int32_t pellan_set_event_handler(void* context, PellanEventCallback callback, void* user_data) {
  return runPellanCall(context, "pellan_set_event_handler", {callback ? "set" : "removed"},
                       [&](LibraryContext& ctx) {
                         ctx.events().setHandler(callback, callback ? user_data : nullptr);
                         return PELLAN_OK;
                       });
}

int32_t pellan_free_event(void* context, PellanEventNative* event) {
  return runPellanCall(context, "pellan_free_event", {}, [&](LibraryContext& ctx) {
    if (!event) return ctx.fail(PELLAN_INVALID_PARAMETER, "event is null");
    if (!ctx.events().release(event)) return ctx.fail(PELLAN_INVALID_PARAMETER, "not an event record of this context");
    return PELLAN_OK;
  });
}

int32_t pellan_client_create(void* context, const char* workspace_dir, const char* ignore_directories,
                             char** client_id) {
  if (client_id) *client_id = nullptr;
  return runPellanCall(
      context, "pellan_client_create", {textOrNull(workspace_dir), textOrNull(ignore_directories)},
      [&](LibraryContext& ctx) {
        if (!workspace_dir || !ignore_directories || !client_id) {
          return ctx.fail(PELLAN_INVALID_PARAMETER, "workspace_dir, ignore_directories and client_id are required");
        }
        std::string id;
        const int32_t code = ctx.createClient(workspace_dir, ignore_directories, &id);
        if (code == PELLAN_OK) *client_id = copyForCaller(id);
        return code;
      });
}

int32_t pellan_client_start(void* context, const char* client_id) {
  return runPellanCall(context, "pellan_client_start", {textOrNull(client_id)}, [&](LibraryContext& ctx) {
    if (!client_id) return ctx.fail(PELLAN_INVALID_PARAMETER, "client_id is required");
    return ctx.startClient(client_id);
  });
}

int32_t pellan_client_stop(void* context, const char* client_id) {
  return runPellanCall(context, "pellan_client_stop", {textOrNull(client_id)}, [&](LibraryContext& ctx) {
    if (!client_id) return ctx.fail(PELLAN_INVALID_PARAMETER, "client_id is required");
    return ctx.stopClient(client_id);
  });
}

int32_t pellan_index_status(void* context, const char* client_id, char** status) {
  if (status) *status = nullptr;
  return runPellanCall(context, "pellan_index_status", {textOrNull(client_id)}, [&](LibraryContext& ctx) {
    if (!client_id || !status) return ctx.fail(PELLAN_INVALID_PARAMETER, "client_id and status are required");
    std::string json;
    const int32_t code = ctx.indexStatus(client_id, &json);
    if (code == PELLAN_OK) *status = copyForCaller(json);
    return code;
  });
}

int32_t pellan_search(void* context, const char* client_id, const char* query, const char* options,
                      char** result) {
  if (result) *result = nullptr;
  return runPellanCall(context, "pellan_search", {textOrNull(client_id), textOrNull(query), textOrNull(options)},
                       [&](LibraryContext& ctx) {
                         if (!client_id || !query || !options || !result) {
                           return ctx.fail(PELLAN_INVALID_PARAMETER,
                                           "client_id, query, options and result are required");
                         }
                         std::string json;
                         const int32_t code = ctx.search(client_id, query, options, &json);
                         if (code == PELLAN_OK) *result = copyForCaller(json);
                         return code;
                       });
}

}  // extern "C"
