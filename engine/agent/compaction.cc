#include "agent/compaction.h"

namespace borvik {

AutoCompactResult AutoCompactIfNeeded(const std::vector<std::shared_ptr<Message>>& messages,
                                      const std::shared_ptr<LLMProvider>& /*provider*/,
                                      const ModelDefinition& /*model*/, const std::string& /*model_name*/,
                                      const AutoCompactConfig& /*config*/, const RestoreCallback& /*restore_callback*/,
                                      AutoCompactTrackingState& /*tracking*/,
                                      const std::shared_ptr<spdlog::logger>& /*logger*/) {
  AutoCompactResult result;
  result.messages = messages;
  return result;
}

bool IsCompactBoundaryMessage(const std::shared_ptr<Message>& message) {
  if (!message || message->type != "system") return false;
  const auto* system = dynamic_cast<const SystemMessage*>(message.get());
  return system != nullptr && system->subtype == "compact_boundary";
}

std::vector<std::shared_ptr<Message>> GetMessagesAfterCompactBoundary(
    const std::vector<std::shared_ptr<Message>>& messages) {
  for (size_t i = messages.size(); i > 0; --i) {
    if (IsCompactBoundaryMessage(messages[i - 1])) {
      return {messages.begin() + static_cast<std::ptrdiff_t>(i - 1), messages.end()};
    }
  }
  return messages;
}

bool handle_overflow_compaction_retry(ProviderErrorKind /*kind*/, int32_t& /*attempts*/,
                                      ChatCompletionRequest& /*request*/,
                                      const std::shared_ptr<spdlog::logger>& /*logger*/,
                                      const std::string& /*log_prefix*/) {
  return false;
}

}  // namespace borvik
