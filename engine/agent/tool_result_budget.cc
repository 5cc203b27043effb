#include "agent/tool_result_budget.h"

namespace borvik {

nlohmann::json ToolResultReplacementRecordToJson(const ToolResultReplacementRecord& record) {
  return nlohmann::json{{"tool_call_id", record.tool_call_id}, {"replacement", record.replacement}};
}

std::vector<ToolResultReplacementRecord> ToolResultReplacementRecordsFromJson(
    const std::vector<nlohmann::json>& values) {
  std::vector<ToolResultReplacementRecord> records;
  records.reserve(values.size());
  for (const auto& value : values) {
    ToolResultReplacementRecord record;
    if (value.is_object()) {
      if (value.contains("tool_call_id")) record.tool_call_id = value.at("tool_call_id").get<std::string>();
      if (value.contains("replacement")) record.replacement = value.at("replacement").get<std::string>();
    }
    records.push_back(std::move(record));
  }
  return records;
}

void InitializeToolResultBudgetState(ContentReplacementState& state,
                                     const std::vector<std::shared_ptr<Message>>& messages,
                                     const std::vector<ToolResultReplacementRecord>& records) {
  for (const auto& record : records) state.replacements[record.tool_call_id] = record.replacement;
  for (const auto& message : messages) {
    if (!message) continue;
    for (const ToolResultBlock* block : message->FindToolResultBlocks()) {
      if (!block->tool_use_id.empty()) state.seen_ids.insert(block->tool_use_id);
    }
  }
}

std::string ProcessToolResultForStorage(const std::string& content, const std::string& /*tool_call_id*/,
                                        const std::string& /*tool_name*/, const std::filesystem::path& /*folder*/,
                                        int32_t /*limit*/, const std::shared_ptr<spdlog::logger>& /*logger*/) {
  return content;
}

ToolResultBudgetResult ApplyToolResultBudget(const std::vector<std::shared_ptr<Message>>& messages,
                                             ContentReplacementState& /*state*/,
                                             const std::filesystem::path& /*folder*/,
                                             const std::unordered_set<std::string>& /*exempt_tool_names*/,
                                             const std::shared_ptr<spdlog::logger>& /*logger*/) {
  ToolResultBudgetResult result;
  result.messages = messages;
  return result;
}

}  // namespace borvik
