#include "tools/tool_user_response_manager.h"

#include <optional>
#include <stdexcept>
#include <utility>

#include "base/string_util.h"

namespace borvik {

ToolUserResponseManager::ToolUserResponseManager(std::shared_ptr<spdlog::logger> logger)
    : logger_(std::move(logger)) {}

std::string ToolUserResponseManager::WaitForResponse(const std::string& tool_call_id, const std::string& tool_name,
                                                     const std::string& session_id,
                                                     const std::function<bool()>& should_abort,
                                                     const std::function<void()>& announce) {
  // The id and the tool's name come from the model: log lines and errors show them escaped and cut short.
  const std::string shown_id = PrintablePeerText(tool_call_id);
  if (!rendezvous_.Register(tool_call_id, PendingUserResponse{tool_call_id, tool_name, session_id})) {
    if (logger_) {
      logger_->warn("WaitForResponse rejected: pending request already exists for tool_call_id {}", shown_id);
    }
    throw std::runtime_error("Tool response wait rejected: duplicate tool_call_id " + shown_id);
  }
  if (logger_) {
    logger_->info("Tool {} waiting for user response in session {} (tool_call_id {})", PrintablePeerText(tool_name),
                  PrintablePeerText(session_id), shown_id);
  }
  rendezvous_.Announce(tool_call_id, announce);
  const auto decide = [&](const PendingUserResponse* pending, std::string* answer) -> std::optional<std::string> {
    if (should_abort && should_abort()) throw std::runtime_error("Tool response wait cancelled");
    if (answer) return std::move(*answer);
    if (!pending) throw std::runtime_error("Tool response request is no longer pending: " + shown_id);
    return std::nullopt;
  };
  return rendezvous_.Wait(tool_call_id, decide);
}

bool ToolUserResponseManager::SetToolResponse(const std::string& tool_call_id, const std::string& answer) {
  using Answers = decltype(rendezvous_);
  // The id is the caller's, for a call that may not exist: log lines show it escaped and cut short.
  const std::string shown_id = PrintablePeerText(tool_call_id);
  const auto log_taken = [&](const PendingUserResponse& pending, const std::string&) {
    if (logger_) {
      logger_->info("Tool response set for tool_call_id {} (session {})", shown_id,
                    PrintablePeerText(pending.session_id));
    }
  };
  // A later answer replaces one the wait has not taken yet.
  const Answers::Handed handed = rendezvous_.Hand(tool_call_id, answer, Answers::Keep::kLast, log_taken);
  if (handed == Answers::Handed::kNotPending && logger_) {
    logger_->warn("SetToolResponse failed: no pending user response for tool_call_id {}", shown_id);
  }
  return handed == Answers::Handed::kTaken;
}

}  // namespace borvik
