#include "agent/file_restore.h"

namespace borvik {

std::vector<std::shared_ptr<Message>> RestoreRecentFileReads(AgentLoop& /*loop*/, const std::string& /*model_name*/,
                                                             const std::string& /*conversation_id*/) {
  return {};
}

}  // namespace borvik
