// A stand-in for libborvik_c.so, scripted by the tests that load it (see stub_engine.h).
#include "stub_engine.h"

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "borvik.h"

// Plays the engine's C interface from scripts and gives tests the functions that steer it. Apart
// from borvik_free_string, the engine functions pass through enter(), which counts the call under
// its C name, records its arguments as JSON text, copies the script set for that name and, if told
// to block, waits. answer() turns that script into a status and an optional text. The control
// functions read and change the same mutex-guarded State, so a test thread can script a call, see
// it held, release it and then check what it received. A script has to be set before the call it
// is meant for.
#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

// Callers only pass the pointer around, so the struct carries nothing. Successful inits hand out
// the same g_context, and scripts and counts belong to the process, not to a context.
struct borvik_context {
  int unused = 0;
};

namespace {

// The default values are the answer of an unscripted function, since enter() looks scripts up with
// operator[], which creates a default entry: status 0, no text, no wait.
struct Script {
  int32_t status = 0;
  // Optional so that a null text and an empty one stay different: the first hands out a null
  // pointer, the second an allocated empty string.
  std::optional<std::string> text;
  bool block = false;
};

// The maps are keyed by the C function's name, and the mutex guards every field. It is not
// recursive, so no function here may call enter() or answer() while holding it.
struct State {
  std::mutex mutex;
  std::condition_variable released;
  std::map<std::string, Script> scripts;
  std::map<std::string, int> calls;
  // Calls waiting right now, per function. stub_reset() leaves it alone because each woken call
  // takes its own count back; clearing it first would drive it to -1.
  std::map<std::string, int> blocked;
  // How many releases a function has had. A held call waits for this number to move, so it cannot
  // miss a release that comes before it wakes.
  std::map<std::string, uint64_t> generation;
  std::map<std::string, std::string> lastArgs;
  bool (*post)(int64_t, const char*) = nullptr;
  int64_t port = 0;
  // Survives detaching, so that a test can still post to a port the client has already closed.
  int64_t lastPort = 0;
  // Turns between entry and return of borvik_session_process_message, held ones included. Like the
  // blocked counts it is not reset, since the turns inside still have to count themselves out.
  int activeTurns = 0;
  bool freedDuringTurn = false;
};

State& state() {
  static State* s = new State();  // outlives every thread that may still be inside the stand-in
  return *s;
}

borvik_context g_context;

// One argument in the recorded JSON array.
std::string arg(const char* text) {
  // A bare null for a null pointer and "" for an empty text: the tests rely on telling the two
  // apart.
  if (text == nullptr) return "null";
  std::string quoted = "\"";
  for (const char* c = text; *c != '\0'; ++c) {
    // Only quotes and backslashes are escaped, so {"a":1} is recorded as "{\"a\":1}"; control
    // characters go in unchanged.
    if (*c == '"' || *c == '\\') quoted += '\\';
    quoted += *c;
  }
  return quoted + "\"";
}
// Callers widen an int32_t with int64_t{...} first, because a plain int converts equally well to
// int64_t and to bool and the call would be ambiguous.
std::string arg(int64_t value) { return std::to_string(value); }
std::string arg(bool value) { return value ? "true" : "false"; }

// An empty list gives "[]", which is what functions that take nothing but the context record.
std::string join(const std::vector<std::string>& args) {
  std::string out = "[";
  for (size_t i = 0; i < args.size(); ++i) out += (i ? "," : "") + args[i];
  return out + "]";
}

// Allocated with malloc, terminator included, because the receiver gives it back through
// borvik_free_string() or std::free().
char* copy(const std::string& text) {
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

// Records the call, holds it while scripted to, and answers the scripted status and text.
Script enter(const std::string& name, const std::vector<std::string>& args) {
  State& s = state();
  std::unique_lock<std::mutex> lock(s.mutex);
  // Counted and recorded before any wait, so a test can inspect a call that is still held.
  ++s.calls[name];
  s.lastArgs[name] = join(args);
  // A copy, not a reference: a call that is held keeps the status and text it arrived with, even
  // if stub_reset() clears the scripts or stub_script() replaces them meanwhile.
  const Script script = s.scripts[name];
  if (script.block) {
    const uint64_t generation = s.generation[name];
    ++s.blocked[name];
    // The wait gives up the mutex, so control functions can run. One condition variable serves all
    // functions, so releasing one wakes the calls held in others too; they find their own
    // generation unchanged and sleep on.
    s.released.wait(lock, [&] { return s.generation[name] != generation; });
    --s.blocked[name];
  }
  return script;
}

int32_t answer(const std::string& name, const std::vector<std::string>& args, char** out = nullptr) {
  const Script script = enter(name, args);
  // The out pointer is written only on success: null when no text is scripted, otherwise a copy
  // the caller owns. A failing call leaves it untouched.
  if (script.status == 0 && out != nullptr) *out = script.text ? copy(*script.text) : nullptr;
  return script.status;
}

// A member of the flat JSON object the tests script for the turn record: its text, or none.
std::optional<std::string> member(const std::string& json, const std::string& key) {
  // Matches the key with its colon directly after it, so a scripted record must have no space
  // there. The first match wins.
  const std::string quotedKey = "\"" + key + "\":";
  const size_t at = json.find(quotedKey);
  if (at == std::string::npos) return std::nullopt;
  size_t start = at + quotedKey.size();
  // A quoted value ends at the next quote; escapes are not interpreted, so scripted texts must not
  // contain escaped quotes.
  if (json[start] == '"') {
    const size_t end = json.find('"', start + 1);
    return json.substr(start + 1, end - start - 1);
  }
  // Numbers, booleans and null run up to the next comma or brace and come back as text:
  // {"total_tokens":12} gives "12".
  size_t end = json.find_first_of(",}", start);
  return json.substr(start, end - start);
}

}  // namespace

// ---- control ------------------------------------------------------------------------------------------------

STUB_EXPORT void stub_reset(void) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Moves the generations on instead of clearing them: a call held at generation 0 would see 0
  // again after a clear and sleep on. A held call has an entry here, since enter() created it by
  // reading it.
  for (auto& [name, generation] : s.generation) ++generation;
  s.released.notify_all();
  s.scripts.clear();
  s.calls.clear();
  s.lastArgs.clear();
  s.post = nullptr;
  s.port = 0;
  s.lastPort = 0;
  s.freedDuringTurn = false;
}

STUB_EXPORT void stub_script(const char* function, int32_t status, const char* text, int block) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  Script& script = s.scripts[function];
  script.status = status;
  // Replaces the whole script, so a text left from an earlier one does not linger when null is
  // passed.
  script.text = text ? std::optional<std::string>(text) : std::nullopt;
  script.block = block != 0;
}

STUB_EXPORT void stub_release(const char* function) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Cleared along with the release, so calls that arrive afterwards pass straight through until a
  // new script blocks them.
  s.scripts[function].block = false;
  ++s.generation[function];
  s.released.notify_all();
}

STUB_EXPORT int stub_calls(const char* function) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.calls[function];
}

STUB_EXPORT int stub_blocked(const char* function) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // The count rises under the same lock that the wait then gives up, so a value above 0 means that
  // the call really is waiting and not merely on its way.
  return s.blocked[function];
}

STUB_EXPORT char* stub_last_args(const char* function) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Looks the name up without creating an entry, so a function that was never called is told apart
  // from one called without arguments, which reads "[]".
  const auto found = s.lastArgs.find(function);
  return copy(found == s.lastArgs.end() ? std::string("<not called>") : found->second);
}

STUB_EXPORT int stub_post(const char* text) {
  bool (*post)(int64_t, const char*) = nullptr;
  int64_t port = 0;
  {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Copied out so that the callback runs without the mutex; if it led back into a function here
    // while the mutex was held, the thread would lock it twice.
    post = s.post;
    port = s.port != 0 ? s.port : s.lastPort;
  }
  if (post == nullptr || port == 0) return -1;
  return post(port, text) ? 1 : 0;
}

STUB_EXPORT int stub_freed_during_turn(void) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.freedDuringTurn ? 1 : 0;
}

// ---- the engine's C interface -------------------------------------------------------------------------------

STUB_EXPORT borvik_context* borvik_init(const char* identifier, const char* base_dir, const char* workspace_dir,
                                        const char* db_path) {
  const Script script = enter("borvik_init", {arg(identifier), arg(base_dir), arg(workspace_dir), arg(db_path)});
  return script.status == 0 ? &g_context : nullptr;
}

STUB_EXPORT int32_t borvik_free(borvik_context* ctx) {
  {
    // This block must close before answer() below, which locks the same mutex. The check comes
    // first, so a free that overlaps a turn is noted even when it is scripted to block or fail.
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.activeTurns > 0) s.freedDuringTurn = true;
  }
  return answer("borvik_free", {});
}

STUB_EXPORT void borvik_free_string(char* text) { std::free(text); }

STUB_EXPORT int32_t borvik_set_event_port(borvik_context* ctx, void* api_data, int64_t port) {
  // The table's address would differ from run to run, so only its presence is recorded: "table"
  // when attaching, null when detaching.
  const int32_t status = answer("borvik_set_event_port", {arg(api_data == nullptr ? nullptr : "table"), arg(port)});
  // A scripted failure leaves the ports as they were, as if the registration had never happened.
  if (status != 0) return status;
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (port == 0) {
    // The post function and lastPort stay, so stub_post() still reaches the client's callback
    // after this and can show that the closed port refuses.
    s.port = 0;
  } else {
    s.post = static_cast<borvik_event_port_api_t*>(api_data)->post_string;
    s.port = s.lastPort = port;
  }
  return 0;
}

STUB_EXPORT int32_t borvik_set_model_config(borvik_context* ctx, const char* config_json) {
  return answer("borvik_set_model_config", {arg(config_json)});
}

STUB_EXPORT int32_t borvik_session_create(borvik_context* ctx, const char* display_name, const char* workspace_dir,
                                          char** out_session_id) {
  return answer("borvik_session_create", {arg(display_name), arg(workspace_dir)}, out_session_id);
}

STUB_EXPORT int32_t borvik_session_destroy(borvik_context* ctx, const char* session_id) {
  return answer("borvik_session_destroy", {arg(session_id)});
}

STUB_EXPORT int32_t borvik_session_rename(borvik_context* ctx, const char* session_id, const char* display_name) {
  return answer("borvik_session_rename", {arg(session_id), arg(display_name)});
}

STUB_EXPORT int32_t borvik_session_list(borvik_context* ctx, char** out_json) {
  return answer("borvik_session_list", {}, out_json);
}

STUB_EXPORT int32_t borvik_session_get_history(borvik_context* ctx, const char* session_id, int32_t limit,
                                               char** out_json) {
  return answer("borvik_session_get_history", {arg(session_id), arg(int64_t{limit})}, out_json);
}

STUB_EXPORT int32_t borvik_session_get_history_preview(borvik_context* ctx, const char* session_id, int32_t limit,
                                                       int32_t max_input_bytes, char** out_json) {
  return answer("borvik_session_get_history_preview",
                {arg(session_id), arg(int64_t{limit}), arg(int64_t{max_input_bytes})}, out_json);
}

STUB_EXPORT int32_t borvik_session_get_tool_input(borvik_context* ctx, const char* session_id,
                                                  const char* tool_call_id, char** out_json) {
  return answer("borvik_session_get_tool_input", {arg(session_id), arg(tool_call_id)}, out_json);
}

STUB_EXPORT int32_t borvik_session_process_message(borvik_context* ctx, const char* session_id, const char* message,
                                                   const char* model, const char* expert_id,
                                                   const char* role_override, borvik_agent_response_t* response) {
  {
    // Counted before enter(), so that a turn held by its script already counts as active when
    // borvik_free() looks.
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    ++s.activeTurns;
  }
  const Script script = enter("borvik_session_process_message",
                              {arg(session_id), arg(message), arg(model), arg(expert_id), arg(role_override)});
  // On failure the response record is left untouched, so the caller must have initialized it.
  if (script.status == 0) {
    const std::string record =
        script.text.value_or("{\"content\":\"stub\",\"session_id\":\"" + std::string(session_id ? session_id : "") + "\"}");
    // A member that is missing or null becomes a null pointer; otherwise the caller gets its own
    // allocated copy.
    const auto text = [&](const char* key) -> char* {
      const auto value = member(record, key);
      return value && *value != "null" ? copy(*value) : nullptr;
    };
    response->content = text("content");
    response->session_id = text("session_id");
    response->stop_reason = text("stop_reason");
    const auto tokens = member(record, "total_tokens");
    // Parsed as unsigned: 4000000000 fits in 32 bits here but would overflow a signed count. A
    // missing member reads as 0.
    response->total_tokens = tokens ? static_cast<uint32_t>(std::strtoul(tokens->c_str(), nullptr, 10)) : 0;
    response->is_api_error = member(record, "is_api_error").value_or("false") == "true";
  }
  // Counted out only after the record is filled, so a free that lands while the response is being
  // written is caught as well.
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  --s.activeTurns;
  return script.status;
}

STUB_EXPORT int32_t borvik_session_stop(borvik_context* ctx, const char* session_id) {
  return answer("borvik_session_stop", {arg(session_id)});
}

STUB_EXPORT int32_t borvik_session_stop_all(borvik_context* ctx) { return answer("borvik_session_stop_all", {}); }

STUB_EXPORT int32_t borvik_session_set_approval(borvik_context* ctx, const char* session_id, const char* tool_call_id,
                                                int32_t decision) {
  return answer("borvik_session_set_approval", {arg(session_id), arg(tool_call_id), arg(int64_t{decision})});
}

STUB_EXPORT int32_t borvik_session_set_tool_user_response(borvik_context* ctx, const char* session_id,
                                                          const char* tool_call_id, const char* response) {
  return answer("borvik_session_set_tool_user_response", {arg(session_id), arg(tool_call_id), arg(response)});
}

STUB_EXPORT int32_t borvik_automation_start(borvik_context* ctx) { return answer("borvik_automation_start", {}); }

STUB_EXPORT int32_t borvik_automation_stop(borvik_context* ctx) { return answer("borvik_automation_stop", {}); }

STUB_EXPORT int32_t borvik_automation_add(borvik_context* ctx, const char* name, const char* schedule,
                                          const char* prompt, const char* model, const char* workspace_dir,
                                          char** out_job_id) {
  return answer("borvik_automation_add", {arg(name), arg(schedule), arg(prompt), arg(model), arg(workspace_dir)},
                out_job_id);
}

STUB_EXPORT int32_t borvik_automation_list(borvik_context* ctx, char** out_json) {
  return answer("borvik_automation_list", {}, out_json);
}

STUB_EXPORT int32_t borvik_automation_list_sessions(borvik_context* ctx, char** out_json) {
  return answer("borvik_automation_list_sessions", {}, out_json);
}

STUB_EXPORT int32_t borvik_automation_update(borvik_context* ctx, const char* job_id, const char* name,
                                             const char* schedule, const char* prompt, const char* model,
                                             const char* workspace_dir, bool enabled) {
  // The flag is a C bool here and is recorded as true or false, whereas the skill and plugin
  // switches take an int32_t and are recorded as 1 or 0.
  return answer("borvik_automation_update",
                {arg(job_id), arg(name), arg(schedule), arg(prompt), arg(model), arg(workspace_dir), arg(enabled)});
}

STUB_EXPORT int32_t borvik_set_python_binary(borvik_context* ctx, int32_t kind, const char* version, const char* path,
                                             const char* venv_dir) {
  return answer("borvik_set_python_binary", {arg(int64_t{kind}), arg(version), arg(path), arg(venv_dir)});
}

STUB_EXPORT int32_t borvik_set_node_binary(borvik_context* ctx, int32_t kind, const char* version, const char* path,
                                           const char* workspace_dir) {
  return answer("borvik_set_node_binary", {arg(int64_t{kind}), arg(version), arg(path), arg(workspace_dir)});
}

STUB_EXPORT int32_t borvik_mcp_register_service(borvik_context* ctx, const char* service_json) {
  return answer("borvik_mcp_register_service", {arg(service_json)});
}

STUB_EXPORT int32_t borvik_skills_list(borvik_context* ctx, char** out_json) {
  return answer("borvik_skills_list", {}, out_json);
}

STUB_EXPORT int32_t borvik_skill_add(borvik_context* ctx, const char* skill_dir) {
  return answer("borvik_skill_add", {arg(skill_dir)});
}

STUB_EXPORT int32_t borvik_skill_remove(borvik_context* ctx, const char* skill_dir) {
  return answer("borvik_skill_remove", {arg(skill_dir)});
}

STUB_EXPORT int32_t borvik_skill_set_enabled(borvik_context* ctx, const char* identifier, int32_t enabled) {
  return answer("borvik_skill_set_enabled", {arg(identifier), arg(int64_t{enabled})});
}

STUB_EXPORT int32_t borvik_skills_reload(borvik_context* ctx) { return answer("borvik_skills_reload", {}); }

STUB_EXPORT int32_t borvik_plugins_list(borvik_context* ctx, char** out_json) {
  return answer("borvik_plugins_list", {}, out_json);
}

STUB_EXPORT int32_t borvik_plugin_add(borvik_context* ctx, const char* manifest_json, const char* plugin_dir) {
  return answer("borvik_plugin_add", {arg(manifest_json), arg(plugin_dir)});
}

STUB_EXPORT int32_t borvik_plugin_remove(borvik_context* ctx, const char* name) {
  return answer("borvik_plugin_remove", {arg(name)});
}

STUB_EXPORT int32_t borvik_plugin_set_enabled(borvik_context* ctx, const char* name, int32_t enabled) {
  return answer("borvik_plugin_set_enabled", {arg(name), arg(int64_t{enabled})});
}

STUB_EXPORT int32_t borvik_plugin_set_skill_enabled(borvik_context* ctx, const char* plugin_name,
                                                    const char* skill_name, int32_t enabled) {
  return answer("borvik_plugin_set_skill_enabled", {arg(plugin_name), arg(skill_name), arg(int64_t{enabled})});
}

STUB_EXPORT int32_t borvik_plugin_set_mcp_server_enabled(borvik_context* ctx, const char* plugin_name,
                                                         const char* server_name, int32_t enabled) {
  return answer("borvik_plugin_set_mcp_server_enabled", {arg(plugin_name), arg(server_name), arg(int64_t{enabled})});
}

STUB_EXPORT int32_t borvik_plugins_reload(borvik_context* ctx) { return answer("borvik_plugins_reload", {}); }
