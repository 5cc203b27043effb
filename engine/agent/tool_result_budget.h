#pragma once

#include <nlohmann/json.hpp>
#include <spdlog/logger.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/message.h"

namespace borvik {

// One tool result that the per-turn budget replaced by a preview; stored in the transcript so that later turns
// and runs send the same text.
struct ToolResultReplacementRecord {
  std::string tool_call_id;
  std::string replacement;
};

// The budget's decisions within one loop call.
struct ContentReplacementState {
  std::unordered_set<std::string> seen_ids;                   // frozen: never newly replaced
  std::unordered_map<std::string, std::string> replacements;  // tool-call id to its replacement text
};

struct ToolResultBudgetResult {
  std::vector<std::shared_ptr<Message>> messages;
  std::vector<ToolResultReplacementRecord> added_records;
};

nlohmann::json ToolResultReplacementRecordToJson(const ToolResultReplacementRecord& record);
// The records in the same order. A value that is no object with two non-empty strings "tool_call_id" and
// "replacement" cannot be used and is skipped with a warning: a damaged transcript line must not stop the
// session from running.
std::vector<ToolResultReplacementRecord> ToolResultReplacementRecordsFromJson(
    const std::vector<nlohmann::json>& values, const std::shared_ptr<spdlog::logger>& logger = nullptr);

// Seeds `state` at the start of a loop call from the stored records and the conversation given to it.
void InitializeToolResultBudgetState(ContentReplacementState& state,
                                     const std::vector<std::shared_ptr<Message>>& messages,
                                     const std::vector<ToolResultReplacementRecord>& records);

// The content to store for one executed tool call: the content itself, or a preview of the file it was
// persisted to when it is larger than the smaller of `limit` and 50000 bytes (-1: never).
//
// Persisted files are named after the tool-call id and never overwritten: a file of that name holding other
// content makes the next free name ("<id>-2.txt", "<id>-3.txt", ...) the file, and the preview names the file
// actually used. A file already holding exactly this content is used as it is.
std::string ProcessToolResultForStorage(const std::string& content, const std::string& tool_call_id,
                                        const std::string& tool_name, const std::filesystem::path& folder,
                                        int32_t limit, const std::shared_ptr<spdlog::logger>& logger);

// Keeps each group of consecutive tool results of one request within 200000 bytes by persisting its largest new
// results (files named as above) and sending their previews; `state` remembers every decision, so the same
// result gets the same text in every later turn. Changed messages are copies, the input is not modified.
ToolResultBudgetResult ApplyToolResultBudget(const std::vector<std::shared_ptr<Message>>& messages,
                                             ContentReplacementState& state, const std::filesystem::path& folder,
                                             const std::unordered_set<std::string>& exempt_tool_names,
                                             const std::shared_ptr<spdlog::logger>& logger);

}  // namespace borvik
