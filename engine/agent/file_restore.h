#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/message.h"

namespace borvik {

class AgentLoop;

// After a compaction: reads the loop's most recently read files again with the Read tool and returns a
// tool-use message and its result for each restored file; the loop's file-read state then holds exactly the
// restored files. A file that cannot be restored is skipped.
std::vector<std::shared_ptr<Message>> RestoreRecentFileReads(AgentLoop& loop, const std::string& model_name,
                                                             const std::string& conversation_id);

}  // namespace borvik
