#pragma once

#include <spdlog/logger.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tools/approval_decision.h"
#include "tools/rendezvous.h"

namespace borvik {

// The word log lines print for a decision; values outside the enumeration print as "pending".
const char* ApprovalDecisionLogWord(ApprovalDecision decision);

// One high-risk tool call waiting for the user's approval.
struct ApprovalRequest {
  std::string tool_call_id;
  std::string command;
  std::string session_id;
  std::chrono::steady_clock::time_point requested_at;
  std::chrono::steady_clock::time_point deadline;
};

// Lets tool threads wait until the user approves or denies their high-risk call. One per session loop; requests
// (one a tool thread, each with its own tool call id) and answers (from the thread serving the user interface)
// may arrive on any thread.
class ExecApprovalManager {
 public:
  // `require_approval` 0 approves everything at once. A request that gets no answer within `timeout` ends with
  // `timeout_decision`.
  explicit ExecApprovalManager(std::shared_ptr<spdlog::logger> logger, int32_t require_approval = 1,
                               std::chrono::milliseconds timeout = std::chrono::seconds(120),
                               ApprovalDecision timeout_decision = ApprovalDecision::Denied);

  // Blocks until the user answers, `should_abort` reports a stop (Denied) or the time limit passes. `announce`
  // tells the user interface about the request; it runs without the lock, so it may answer at once. `should_abort`
  // runs with the lock held and must only read a flag. An answer other than Approved, Denied or Timeout counts as
  // Denied. Throws std::runtime_error when a request with the same id is already pending.
  ApprovalDecision RequestApproval(const std::string& tool_call_id, const std::string& command,
                                   const std::string& session_id, const std::function<void()>& announce,
                                   const std::function<bool()>& should_abort);

  // Hands the user's answer to the pending request `tool_call_id`; false (and nothing kept) when none is pending
  // or it already has an answer that the waiter has not taken yet.
  bool SetApprovalResponse(const std::string& tool_call_id, ApprovalDecision decision);

 private:
  // One look at a waiting request: its answer, else Denied after a stop, else the time-out decision once
  // `deadline` has passed; nothing while it goes on waiting.
  std::optional<ApprovalDecision> Decide(const std::string& tool_call_id, const ApprovalDecision* answer,
                                         const std::function<bool()>& should_abort,
                                         std::chrono::steady_clock::time_point deadline) const;

  std::shared_ptr<spdlog::logger> logger_;
  int32_t require_approval_;
  std::chrono::milliseconds timeout_;
  ApprovalDecision timeout_decision_;
  Rendezvous<ApprovalRequest, ApprovalDecision> rendezvous_;
};

}  // namespace borvik
