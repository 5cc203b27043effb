#pragma once

#include <spdlog/logger.h>

#include <functional>
#include <memory>
#include <string>

#include "tools/rendezvous.h"

namespace borvik {

// One tool call waiting for the user's free-text answer.
struct PendingUserResponse {
  std::string tool_call_id;
  std::string tool_name;
  std::string session_id;
};

// Lets tool calls wait, without a time limit, for the user's answer to a question. One per session loop; waits run
// on tool threads, answers arrive on the thread serving the user interface.
class ToolUserResponseManager {
 public:
  explicit ToolUserResponseManager(std::shared_ptr<spdlog::logger> logger);

  // Blocks until the answer for `tool_call_id` arrives and returns it. `announce` shows the question to the user
  // interface; it runs without the lock, so it may answer at once. `should_abort` runs with the lock held and must
  // only read a flag. Throws std::runtime_error when a wait with the same id is already running, when the run is
  // stopped ("Tool response wait cancelled") and when the wait's record has gone.
  std::string WaitForResponse(const std::string& tool_call_id, const std::string& tool_name,
                              const std::string& session_id, const std::function<bool()>& should_abort,
                              const std::function<void()>& announce);

  // Hands the answer to the wait for `tool_call_id`; false (and nothing kept) when no such wait is running.
  bool SetToolResponse(const std::string& tool_call_id, const std::string& answer);

 private:
  friend struct ToolUserResponseManagerTestPeer;

  std::shared_ptr<spdlog::logger> logger_;
  Rendezvous<PendingUserResponse, std::string> rendezvous_;
};

}  // namespace borvik
