/*
 * Blocks a tool thread until its command is approved, denied, stopped or timed out. The requesting
 * thread registers an entry under the tool call id, announces it and then waits in the rendezvous,
 * which both sides share; the answering thread hands its decision to that entry by the same id.
 * Each look at a waiting entry goes through one decision function, which fixes the priority
 * between an answer, a stop and the deadline. Registration has to come before the announcement, or
 * an immediate answer would find nothing pending.
 */
#include "tools/exec_approval_manager.h"

#include <optional>
#include <stdexcept>
#include <utility>

#include "base/string_util.h"

namespace borvik {
namespace {

// Only the three answers a user can give are taken as they are; anything else must not let a call run.
ApprovalDecision AsAnswer(ApprovalDecision decision) {
  switch (decision) {
    case ApprovalDecision::Approved:
    case ApprovalDecision::Denied:
    case ApprovalDecision::Timeout:
      return decision;
    // Pending and values outside the enumeration, such as a cast 7, end up here and become Denied.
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
    // Pending itself also takes this branch.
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

// Registers, announces, then waits with a callback that repeats the checks of Decide until one of
// them yields a decision.
ApprovalDecision ExecApprovalManager::RequestApproval(const std::string& tool_call_id, const std::string& command,
                                                      const std::string& session_id,
                                                      const std::function<void()>& announce,
                                                      const std::function<bool()>& should_abort) {
  // Returns before anything is registered, logged or announced, so with approval switched off
  // there is never an entry to answer.
  if (require_approval_ == 0) return ApprovalDecision::Approved;

  ApprovalRequest request;
  request.tool_call_id = tool_call_id;
  request.command = command;
  request.session_id = session_id;
  request.requested_at = std::chrono::steady_clock::now();
  request.deadline = request.requested_at + timeout_;
  // Copied out now because the request is moved into the rendezvous below, while the wait still
  // needs the deadline.
  const auto deadline = request.deadline;
  // The id and the command are the model's: log lines show them escaped and cut short.
  const std::string shown_id = PrintablePeerText(tool_call_id);
  // The id is the only key: a second request with a pending id is refused even if its command or
  // session differs, and the first one goes on waiting.
  if (!rendezvous_.Register(tool_call_id, std::move(request))) {
    if (logger_) logger_->warn("RequestApproval rejected: duplicate tool_call_id {}", shown_id);
    throw std::runtime_error("Approval wait rejected: duplicate tool_call_id " + shown_id);
  }
  if (logger_) {
    logger_->info("Approval requested for command: {} (session={}, tool_call_id={})",
                  PrintablePeerText(command, kShownPeerMessageBytes), PrintablePeerText(session_id), shown_id);
  }
  // The entry already exists here, so an answer given from inside the callback is kept and found
  // by the first look of the wait.
  rendezvous_.Announce(tool_call_id, announce);
  const auto decide = [&](const ApprovalRequest* pending, const ApprovalDecision* answer) {
    std::optional<ApprovalDecision> decision = Decide(tool_call_id, answer, should_abort, deadline);
    if (decision && pending && logger_) {
      logger_->info("Approval resolved for tool_call_id {} (session {}): {} by {}", shown_id,
                    PrintablePeerText(pending->session_id), ApprovalDecisionLogWord(*decision), "user");
    }
    return decision;
  };
  return rendezvous_.Wait(tool_call_id, decide, deadline);
}

std::optional<ApprovalDecision> ExecApprovalManager::Decide(const std::string& tool_call_id,
                                                            const ApprovalDecision* answer,
                                                            const std::function<bool()>& should_abort,
                                                            std::chrono::steady_clock::time_point deadline) const {
  // An answer is looked at first, so one that has arrived still counts when a stop or the deadline
  // falls at the same moment.
  if (answer) {
    const ApprovalDecision decision = AsAnswer(*answer);
    if (logger_) {
      logger_->info("Approval response received for tool_call_id {}: {}", PrintablePeerText(tool_call_id),
                    ApprovalDecisionLogWord(decision));
    }
    return decision;
  }
  // The callback may be empty, in which case only an answer or the deadline ends the wait.
  if (should_abort && should_abort()) {
    if (logger_) logger_->info("Approval wait cancelled for tool_call_id {}", PrintablePeerText(tool_call_id));
    return ApprovalDecision::Denied;
  }
  // The deadline itself counts as passed: with a 50 ms timeout, a look at exactly 50 ms returns
  // the time-out decision. With a timeout of 0, the first look without an answer or a stop does
  // so.
  if (std::chrono::steady_clock::now() >= deadline) {
    if (logger_) {
      logger_->info("Approval timed out for tool_call_id {}, falling back to: {}", PrintablePeerText(tool_call_id),
                    ApprovalDecisionLogWord(timeout_decision_));
    }
    return timeout_decision_;
  }
  // No value means the request keeps waiting.
  return std::nullopt;
}

bool ExecApprovalManager::SetApprovalResponse(const std::string& tool_call_id, ApprovalDecision decision) {
  using Approvals = decltype(rendezvous_);
  // The id is the caller's, for a call that may not exist: log lines show it escaped and cut short.
  const std::string shown_id = PrintablePeerText(tool_call_id);
  // Logs the decision as it was handed in, before Decide maps it: an answer of Pending prints
  // "pending" here and "denied" on the waiting side.
  const auto log_taken = [&](const ApprovalRequest&, ApprovalDecision) {
    if (logger_) {
      logger_->info("Approval response set for tool_call_id {}: {}", shown_id, ApprovalDecisionLogWord(decision));
    }
  };
  // The first answer decides. A second one (another window, a double click) is refused rather than silently
  // replacing it, so that no caller is told its answer took effect when another one did.
  const Approvals::Handed handed = rendezvous_.Hand(tool_call_id, decision, Approvals::Keep::kFirst, log_taken);
  if (handed == Approvals::Handed::kNotPending && logger_) {
    logger_->warn("SetApprovalResponse: No pending approval request for tool_call_id {}", shown_id);
  } else if (handed == Approvals::Handed::kAlreadyAnswered && logger_) {
    logger_->warn("SetApprovalResponse: tool_call_id {} is already answered", shown_id);
  }
  // True only when this very answer was stored; an unknown id and an already answered request both
  // give false.
  return handed == Approvals::Handed::kTaken;
}

}  // namespace borvik
