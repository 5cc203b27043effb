#pragma once

#include <spdlog/logger.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/message.h"
#include "providers/chat_completion.h"
#include "providers/llm_provider.h"
#include "providers/provider_config.h"
#include "providers/provider_error.h"

namespace borvik {

// Fixed settings of auto-compaction; a model may override the two percentages.
struct AutoCompactConfig {
  bool enabled = true;
  int32_t effective_window_percent = kDefaultEffectiveContextWindowPercent;
  int32_t threshold_percent = 85;
  int32_t max_summary_tokens = 20000;
  int32_t max_consecutive_failures = 3;
};

// Kept across the turns of one loop call: drives the circuit breaker.
struct AutoCompactTrackingState {
  int32_t consecutive_failures = 0;
};

using RestoreCallback = std::function<std::vector<std::shared_ptr<Message>>()>;

// Everything auto-compaction needs of one loop call, built once per call.
struct AutoCompactContext {
  std::shared_ptr<LLMProvider> provider;
  ModelDefinition model;
  std::string model_name;
  AutoCompactConfig config;
  RestoreCallback restore_callback;
};

struct CompactionResult {
  std::vector<std::shared_ptr<Message>> messages;
  int32_t pre_compact_token_count = 0;
  int32_t post_compact_token_count = 0;
  int32_t summarized_message_count = 0;
  int32_t retained_message_count = 0;
};

struct AutoCompactResult {
  bool compacted = false;
  std::optional<CompactionResult> compaction;  // present exactly when `compacted`
  std::vector<std::shared_ptr<Message>> messages;
};

// Replaces the conversation by a summary when it has grown past the model's threshold. A failed summary is
// counted in `tracking`, never thrown.
AutoCompactResult AutoCompactIfNeeded(const std::vector<std::shared_ptr<Message>>& messages,
                                      const std::shared_ptr<LLMProvider>& provider, const ModelDefinition& model,
                                      const std::string& model_name, const AutoCompactConfig& config,
                                      const RestoreCallback& restore_callback, AutoCompactTrackingState& tracking,
                                      const std::shared_ptr<spdlog::logger>& logger);

// The model's usable window: its effective-window percent (the configuration's unless the model sets one,
// clamped to 0..100) of its context window; 0 when that comes out below 1.
int32_t EffectiveContextWindow(const ModelDefinition& model, const AutoCompactConfig& config);
// The estimate at which a turn compacts: the threshold percent (model's or configuration's, clamped to 0..100)
// of the effective window.
int32_t CompactionThreshold(const ModelDefinition& model, const AutoCompactConfig& config);
// The estimate at which a turn that did not compact stops before its request: the effective window less
// kContextWindowReserveTokens.
int32_t CompactionHardLimit(const ModelDefinition& model, const AutoCompactConfig& config);

// The user message that asks the model for the summary.
std::string BuildSummaryInstruction();
// The text of the user message that carries a summary into the compacted conversation.
std::string BuildCompactSummaryMessageText(const std::string& summary);
// The summary of a reply: analysis blocks removed, the summary block's text headed "Summary:", runs of blank
// lines collapsed, ends trimmed. The summary's own text is kept byte for byte.
std::string FormatCompactSummary(const std::string& text);
// How many tokens a "prompt is too long" reply says the prompt is over its limit ("... 250000 tokens > 200000"),
// or nothing when it names no larger first figure.
std::optional<int64_t> PromptTooLongTokenGap(const std::string& reply);

// The system message that heads a compacted conversation.
std::shared_ptr<SystemMessage> CreateCompactBoundaryMessage(int32_t pre_compact_token_count,
                                                            int32_t post_compact_token_count,
                                                            int32_t summarized_message_count,
                                                            int32_t retained_message_count);

// True for a system message of subtype "compact_boundary"; false for a null pointer.
bool IsCompactBoundaryMessage(const std::shared_ptr<Message>& message);

// The messages from the last compact boundary (inclusive) on, or all of them when there is none.
std::vector<std::shared_ptr<Message>> GetMessagesAfterCompactBoundary(
    const std::vector<std::shared_ptr<Message>>& messages);

// After a context-overflow error: shortens `request.messages` for another attempt and returns true, or returns
// false when the error is of another kind or the attempts are used up.
bool handle_overflow_compaction_retry(ProviderErrorKind kind, int32_t& attempts, ChatCompletionRequest& request,
                                      const std::shared_ptr<spdlog::logger>& logger, const std::string& log_prefix);

}  // namespace borvik
