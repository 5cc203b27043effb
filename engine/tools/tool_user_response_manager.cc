#include "tools/tool_user_response_manager.h"

#include <chrono>
#include <stdexcept>
#include <utility>

namespace borvik {
namespace {

constexpr std::chrono::milliseconds kWaitSlice(200);

}  // namespace

ToolUserResponseManager::ToolUserResponseManager(std::shared_ptr<spdlog::logger> logger)
    : logger_(std::move(logger)) {}

std::string ToolUserResponseManager::WaitForResponse(const std::string& tool_call_id, const std::string& tool_name,
                                                     const std::string& session_id,
                                                     const std::function<bool()>& should_abort,
                                                     const std::function<void()>& announce) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pending_.count(tool_call_id) != 0) {
      if (logger_) {
        logger_->warn("WaitForResponse rejected: pending request already exists for tool_call_id {}", tool_call_id);
      }
      throw std::runtime_error("Tool response wait rejected: duplicate tool_call_id " + tool_call_id);
    }
    pending_.emplace(tool_call_id, PendingUserResponse{tool_call_id, tool_name, session_id});
    responses_.erase(tool_call_id);  // a stale answer never satisfies a new wait
  }

  if (logger_) {
    logger_->info("Tool {} waiting for user response in session {} (tool_call_id {})", tool_name, session_id,
                  tool_call_id);
  }
  if (announce) {
    try {
      announce();
    } catch (...) {
      // A question that was never shown gets no answer; a record left behind would refuse the id forever.
      std::lock_guard<std::mutex> lock(mutex_);
      pending_.erase(tool_call_id);
      responses_.erase(tool_call_id);
      throw;
    }
  }

  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (should_abort && should_abort()) {
      pending_.erase(tool_call_id);
      responses_.erase(tool_call_id);
      throw std::runtime_error("Tool response wait cancelled");
    }
    if (auto answer = responses_.find(tool_call_id); answer != responses_.end()) {
      std::string text = std::move(answer->second);
      responses_.erase(answer);
      pending_.erase(tool_call_id);
      return text;
    }
    if (pending_.count(tool_call_id) == 0) {
      throw std::runtime_error("Tool response request is no longer pending: " + tool_call_id);
    }
    cv_.wait_for(lock, kWaitSlice);
  }
}

bool ToolUserResponseManager::SetToolResponse(const std::string& tool_call_id, const std::string& answer) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto record = pending_.find(tool_call_id);
    if (record == pending_.end()) {
      if (logger_) logger_->warn("SetToolResponse failed: no pending user response for tool_call_id {}", tool_call_id);
      return false;
    }
    responses_[tool_call_id] = answer;
    if (logger_) {
      logger_->info("Tool response set for tool_call_id {} (session {})", tool_call_id, record->second.session_id);
    }
  }
  cv_.notify_all();
  return true;
}

}  // namespace borvik
