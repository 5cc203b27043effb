#pragma once

// The one place where the application touches libborvik_c. The file beside the program is opened first, else the
// library by its bare file name, so the program's RUNPATH (and the system's search rules) decide which file is
// loaded; it is opened once per process and never closed, and each function is looked up once, on its first use.
// A function the library lacks fails only the operations that use it.
#include <string>

#include "borvik.h"
#include "common/shared_library.h"

namespace dorvane::engine {

// The functions the client binds: binding member, exported name.
#define DORVANE_BORVIK_FUNCTIONS(X)                                                        \
  X(init, borvik_init)                                                                     \
  X(freeContext, borvik_free)                                                              \
  X(setNativeEventPort, borvik_set_event_port)                                             \
  X(freeString, borvik_free_string)                                                        \
  X(setModelConfig, borvik_set_model_config)                                               \
  X(sessionCreate, borvik_session_create)                                                  \
  X(sessionDestroy, borvik_session_destroy)                                                \
  X(sessionRename, borvik_session_rename)                                                  \
  X(sessionList, borvik_session_list)                                                      \
  X(sessionGetHistory, borvik_session_get_history)                                         \
  X(sessionGetHistoryPreview, borvik_session_get_history_preview)                          \
  X(sessionGetToolInput, borvik_session_get_tool_input)                                    \
  X(sessionProcessMessage, borvik_session_process_message)                                 \
  X(sessionStop, borvik_session_stop)                                                      \
  X(sessionStopAll, borvik_session_stop_all)                                               \
  X(sessionSetApproval, borvik_session_set_approval)                                       \
  X(sessionSetToolUserResponse, borvik_session_set_tool_user_response)                     \
  X(automationStart, borvik_automation_start)                                              \
  X(automationStop, borvik_automation_stop)                                                \
  X(automationAdd, borvik_automation_add)                                                  \
  X(automationRemove, borvik_automation_remove)                                            \
  X(automationList, borvik_automation_list)                                                \
  X(automationSessionList, borvik_automation_list_sessions)                                \
  X(automationUpdate, borvik_automation_update)                                            \
  X(mcpRegisterService, borvik_mcp_register_service)                                       \
  X(setPythonBinary, borvik_set_python_binary)                                             \
  X(setNodeBinary, borvik_set_node_binary)                                                 \
  X(skillAdd, borvik_skill_add)                                                            \
  X(skillRemove, borvik_skill_remove)                                                      \
  X(skillSetEnabled, borvik_skill_set_enabled)                                             \
  X(skillsList, borvik_skills_list)                                                        \
  X(skillsReload, borvik_skills_reload)                                                    \
  X(pluginAdd, borvik_plugin_add)                                                          \
  X(pluginRemove, borvik_plugin_remove)                                                    \
  X(pluginSetEnabled, borvik_plugin_set_enabled)                                           \
  X(pluginSetSkillEnabled, borvik_plugin_set_skill_enabled)                                \
  X(pluginSetMcpServerEnabled, borvik_plugin_set_mcp_server_enabled)                       \
  X(pluginsList, borvik_plugins_list)                                                      \
  X(pluginsReload, borvik_plugins_reload)

class EngineLibrary {
 public:
  // The library's file name, searched for by the dynamic linker.
  static constexpr const char* kFileName = "libborvik_c.so";

  static EngineLibrary& instance();

  // Opens the library unless it is open already. Throws EngineError "Failed to load Borvik library: " + the
  // loader's message; the library then stays unloaded, so a later call tries again.
  void load();
  bool loaded() const { return library_.loaded(); }

  // Each member returns the bound C function, looking it up on first use; throws EngineError when the library
  // is not loaded or does not export the function.
#define DORVANE_BORVIK_MEMBER(member, name) decltype(&::name) member() { \
    return reinterpret_cast<decltype(&::name)>(bind(Function::member, #name)); }
  DORVANE_BORVIK_FUNCTIONS(DORVANE_BORVIK_MEMBER)
#undef DORVANE_BORVIK_MEMBER

 private:
  enum class Function {
#define DORVANE_BORVIK_ENUM(member, name) member,
    DORVANE_BORVIK_FUNCTIONS(DORVANE_BORVIK_ENUM)
#undef DORVANE_BORVIK_ENUM
    count
  };

  EngineLibrary() : library_(kFileName, static_cast<int>(Function::count)) {}
  void* bind(Function function, const char* name);

  SharedLibrary library_;
};

}  // namespace dorvane::engine
