/*
 * Maps a request type to its log text through a table indexed by the enum's value.
 */
#include "engine_client/core/worker_protocol.h"

namespace dorvane::engine {

std::string requestTypeText(WorkerRequestType type) {
  // The order must match the enum values. Surplus names fail to compile, but a missing one leaves
  // a null pointer at the end of the table.
  static constexpr const char* kNames[kWorkerRequestTypeCount] = {
      "initialize", "sessionProcessMessage", "shutdown", "setModelConfig", "sessionCreate", "sessionGetHistory",
      "sessionDestroy", "sessionRename", "sessionList", "automationStart", "automationStop", "automationAdd",
      "automationRemove", "automationList", "automationSessionList", "automationUpdate", "registerMcpService",
      "skillAdd", "skillRemove", "skillSetEnabled", "skillsList", "skillsReload", "pluginAdd", "pluginRemove",
      "pluginSetEnabled", "pluginList", "pluginsReload", "sessionStop", "sessionStopAll", "sessionSetApproval",
      "sessionSetToolUserResponse", "setPythonBinary", "setNodeBinary", "pluginSetSkillEnabled",
      "pluginSetMcpServerEnabled", "sessionGetToolInput"};
  const int index = static_cast<int>(type);
  // An enum can hold a number outside its named values, so the index is checked before the table
  // is read.
  const char* name = index >= 0 && index < kWorkerRequestTypeCount ? kNames[index] : "unknown";
  return std::string("BorvikIsolateMessageType.") + name;
}

}  // namespace dorvane::engine
