#include "tools/exec_approval_manager.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace borvik {
namespace {

constexpr std::chrono::milliseconds kWaitSlice(200);

// Only the three answers a user can give are taken as they are; anything else must not let a call run.
ApprovalDecision AsAnswer(ApprovalDecision decision) {
  switch (decision) {
    case ApprovalDecision::Approved:
    case ApprovalDecision::Denied:
    case ApprovalDecision::Timeout:
      return decision;
    default:
      return ApprovalDecision::Denied;
  }
}

}  // namespace

const char* ApprovalDecisionLogWord(ApprovalDecision decision) {
  switch (decision) {
    case ApprovalDecision::Approved:
      return "approved";
    case ApprovalDecision::Denied:
      return "denied";
    case ApprovalDecision::Timeout:
      return "timeout";
    default:
      return "pending";
  }
}

ExecApprovalManager::ExecApprovalManager(std::shared_ptr<spdlog::logger> logger, int32_t require_approval,
                                         std::chrono::milliseconds timeout, ApprovalDecision timeout_decision)
    : logger_(std::move(logger)),
      require_approval_(require_approval),
      timeout_(timeout),
      timeout_decision_(timeout_decision) {}

ApprovalDecision ExecApprovalManager::RequestApproval(const std::string& tool_call_id, const std::string& command,
                                                      const std::string& session_id,
                                                      const std::function<void()>& announce,
                                                      const std::function<bool()>& should_abort) {
  if (require_approval_ == 0) return ApprovalDecision::Approved;

  ApprovalRequest request;
  request.tool_call_id = tool_call_id;
  request.command = command;
  request.session_id = session_id;
  request.requested_at = std::chrono::steady_clock::now();
  request.deadline = request.requested_at + timeout_;
  const auto deadline = request.deadline;

  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pending_.count(tool_call_id) != 0) {
      if (logger_) logger_->warn("RequestApproval rejected: duplicate tool_call_id {}", tool_call_id);
      throw std::runtime_error("Approval wait rejected: duplicate tool_call_id " + tool_call_id);
    }
    pending_.emplace(tool_call_id, std::move(request));
    responses_.erase(tool_call_id);  // a stale answer never satisfies a new request
  }

  if (logger_) {
    logger_->info("Approval requested for command: {} (session={}, tool_call_id={})", command, session_id,
                  tool_call_id);
  }
  if (announce) {
    try {
      announce();
    } catch (...) {
      // Nobody will answer a request that was never shown; leaving it pending would also refuse the id forever.
      std::lock_guard<std::mutex> lock(mutex_);
      pending_.erase(tool_call_id);
      responses_.erase(tool_call_id);
      throw;
    }
  }

  std::unique_lock<std::mutex> lock(mutex_);
  ApprovalDecision decision = timeout_decision_;
  for (;;) {
    if (auto answer = responses_.find(tool_call_id); answer != responses_.end()) {
      decision = AsAnswer(answer->second);
      responses_.erase(answer);
      if (logger_) {
        logger_->info("Approval response received for tool_call_id {}: {}", tool_call_id,
                      ApprovalDecisionLogWord(decision));
      }
      break;
    }
    if (should_abort && should_abort()) {
      decision = ApprovalDecision::Denied;
      if (logger_) logger_->info("Approval wait cancelled for tool_call_id {}", tool_call_id);
      break;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      decision = timeout_decision_;
      if (logger_) {
        logger_->info("Approval timed out for tool_call_id {}, falling back to: {}", tool_call_id,
                      ApprovalDecisionLogWord(decision));
      }
      break;
    }
    cv_.wait_until(lock, std::min(now + kWaitSlice, deadline));
  }

  responses_.erase(tool_call_id);
  if (auto record = pending_.find(tool_call_id); record != pending_.end()) {
    if (logger_) {
      logger_->info("Approval resolved for tool_call_id {} (session {}): {} by {}", tool_call_id,
                    record->second.session_id, ApprovalDecisionLogWord(decision), "user");
    }
    pending_.erase(record);
  }
  return decision;
}

bool ExecApprovalManager::SetApprovalResponse(const std::string& tool_call_id, ApprovalDecision decision) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pending_.count(tool_call_id) == 0) {
      if (logger_) logger_->warn("SetApprovalResponse: No pending approval request for tool_call_id {}", tool_call_id);
      return false;
    }
    // The first answer decides. A second one (another window, a double click) is refused rather than silently
    // replacing it, so that no caller is told its answer took effect when another one did.
    if (!responses_.emplace(tool_call_id, decision).second) {
      if (logger_) logger_->warn("SetApprovalResponse: tool_call_id {} is already answered", tool_call_id);
      return false;
    }
    if (logger_) {
      logger_->info("Approval response set for tool_call_id {}: {}", tool_call_id, ApprovalDecisionLogWord(decision));
    }
  }
  cv_.notify_all();
  return true;
}

}  // namespace borvik
