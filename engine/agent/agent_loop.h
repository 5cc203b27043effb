#pragma once

#include <spdlog/logger.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "agent/agent_event.h"
#include "agent/compaction.h"
#include "agent/loop_outcome.h"
#include "agent/tool_result_budget.h"
#include "agent/turn_request.h"
#include "model/content_block.h"
#include "model/message.h"
#include "providers/provider_config.h"
#include "tools/tool_pool.h"

namespace borvik {

class ExecApprovalManager;
class FileReadState;
class ProviderRegistry;
class SessionManager;
class ToolRegistry;
class ToolUserResponseManager;

// How a loop is configured; copied into the loop at construction.
struct AgentLoopDefinition {
  ToolPoolDefinition pool{{"*"}, {}};
  bool main_thread = true;             // false for a sub-agent loop
  bool async = false;                  // an asynchronous sub-agent
  std::string pool_label;              // copied into the tool-pool context
  std::optional<int32_t> max_turns;    // limit on tool-call rounds; absent: none
  std::function<bool()> should_abort;  // an outside stop request; may be empty
};

// The state of one ProcessMessageStream call.
struct LoopState {
  std::vector<std::shared_ptr<Message>> messages;
  ContentReplacementState replacements;
  int32_t turn_count = 1;
  std::optional<int32_t> max_turns;
  int32_t overflow_retry_attempts = 0;
  int32_t max_output_recovery_attempts = 0;
  // Why the next request is made: absent, "auto_compact", "next_turn", "max_output_tokens_recovery" or
  // "context_overflow_retry".
  std::optional<std::string> transition;
  AutoCompactTrackingState compaction_tracking;
};

// The context prepared for one request.
struct IterationContextResult {
  std::vector<std::shared_ptr<Message>> messages;
  bool microcompact_applied = false;
  int32_t cleared_tool_results = 0;
  uint64_t chars_saved = 0;
  bool auto_compacted = false;
  int32_t tokens_before = 0;
  int32_t tokens_after = 0;
  int32_t messages_summarized = 0;
  std::shared_ptr<SystemMessage> compact_boundary;
  bool blocking = false;
  int32_t blocking_token_count = 0;
};

// What a loop call returns: its outcome (a word of loop_outcome) and the final assistant message, empty for
// "aborted" and "max_turns".
struct AgentResponse {
  std::string outcome;
  std::shared_ptr<AssistantMessage> message;
};

// The context size, in estimated tokens, at which a turn stops before its request: the model's effective window
// (its effective-window percent, 95 unless set, clamped to 0..100, of its context window) less
// kContextWindowReserveTokens.
int32_t BlockingTokenLimit(const ModelDefinition& model);

// Turns the messages of one session into streamed model turns and tool calls. One loop per session (or per
// sub-agent run); it runs one call at a time, on its caller's thread. Stop requests (`abort_flag`), approval
// decisions and user answers may come from any thread.
class AgentLoop {
 public:
  AgentLoop(const std::string& agent_name, const std::string& session_id, const std::string& working_dir,
            const AgentLoopDefinition& definition, std::shared_ptr<ToolRegistry> tool_registry,
            std::shared_ptr<ProviderRegistry> provider_registry, std::shared_ptr<SessionManager> session_manager,
            std::shared_ptr<spdlog::logger> logger);
  ~AgentLoop();
  AgentLoop(const AgentLoop&) = delete;
  AgentLoop& operator=(const AgentLoop&) = delete;

  // Runs the conversation `messages` (ending with the new input, which the caller has already stored) until it
  // reaches an end, storing every message the loop creates and reporting it through `on_event`. Throws
  // std::runtime_error, before any event, when `model` cannot be resolved or has no provider; failures of a
  // turn end the call with a stored error message instead.
  AgentResponse ProcessMessageStream(std::vector<std::shared_ptr<Message>> messages, const std::string& system_prompt,
                                     const std::string& model, AgentEventCallback on_event);

  // The assistant message of a turn that requested tools: thinking, text, then one tool-use block per call.
  // Stores nothing and emits nothing.
  std::shared_ptr<AssistantMessage> handle_assistant_tool_message(const std::string& thinking, const std::string& text,
                                                                  const std::vector<ToolCall>& tool_calls);

  // Runs `tool_calls` one after the other on the calling thread and returns one tool-result message per call
  // handled, in order. A failing call becomes an error result; after a stop request the remaining calls are
  // skipped. `on_event` must be a wrapper of the running call.
  std::vector<std::shared_ptr<Message>> execute_tool_calls(std::span<const ToolCall> tool_calls,
                                                           const AgentEventCallback& on_event,
                                                           const std::string& qualified_model_name,
                                                           const std::string& conversation_id,
                                                           const std::filesystem::path& tool_results_dir);

  // The stop check: the abort flag is set, or the definition's outside check reports a stop.
  bool ShouldAbort() const;

  const std::string& agent_name() const { return agent_name_; }
  const std::string& session_id() const { return session_id_; }
  const std::string& working_dir() const { return working_dir_; }
  const AgentLoopDefinition& definition() const { return definition_; }
  const std::shared_ptr<ToolRegistry>& tool_registry() const { return tool_registry_; }
  const std::shared_ptr<ProviderRegistry>& provider_registry() const { return provider_registry_; }
  const std::shared_ptr<SessionManager>& session_manager() const { return session_manager_; }
  const std::shared_ptr<spdlog::logger>& logger() const { return logger_; }
  // Set to true from any thread to stop the running call; cleared when a call starts.
  const std::shared_ptr<std::atomic<bool>>& abort_flag() const { return abort_flag_; }
  const std::shared_ptr<FileReadState>& file_read_state() const { return file_read_state_; }
  const std::shared_ptr<ExecApprovalManager>& approval_manager() const { return approval_manager_; }
  const std::shared_ptr<ToolUserResponseManager>& user_response_manager() const { return user_response_manager_; }

 private:
  friend class AgentLoopCall;

  std::string agent_name_;
  std::string session_id_;
  std::string working_dir_;
  AgentLoopDefinition definition_;
  std::shared_ptr<ToolRegistry> tool_registry_;
  ToolPool tool_pool_;
  std::shared_ptr<ProviderRegistry> provider_registry_;
  std::shared_ptr<SessionManager> session_manager_;
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<std::atomic<bool>> abort_flag_;
  std::shared_ptr<FileReadState> file_read_state_;
  std::shared_ptr<ExecApprovalManager> approval_manager_;
  std::shared_ptr<ToolUserResponseManager> user_response_manager_;
  // The listings last announced to the model; kept across calls.
  ListingHashes listing_hashes_;
};

}  // namespace borvik
