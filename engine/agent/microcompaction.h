#pragma once

#include <spdlog/logger.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/message.h"

namespace borvik {

// Read from the environment at the start of every loop call.
struct TimeBasedMicrocompactConfig {
  bool enabled = false;
  int32_t gap_minutes = 60;
  int32_t keep_recent = 5;
};

struct MicrocompactResult {
  std::vector<std::shared_ptr<Message>> messages;
  int32_t cleared_tool_results = 0;
  int32_t kept_tool_results = 0;
  uint64_t chars_saved = 0;
  double idle_gap_minutes = 0;
  std::vector<std::string> cleared_read_paths;  // "file_path" of cleared Read results, in clearing order
};

// Id indexes of one message list.
struct MessageLookups {
  // Tool-use id to (a copy of) the tool-use block of that id, from assistant messages; the last one wins.
  std::unordered_map<std::string, ContentBlock> tool_uses_by_id;
  // Tool-result id to the user message holding that result; the last one wins.
  std::unordered_map<std::string, std::shared_ptr<Message>> tool_result_messages_by_id;
};

// The text a cleared tool result holds instead of its content.
inline constexpr char kClearedToolResultMarker[] = "[Old tool result content cleared]";

// Reads BORVIK_TIME_BASED_MICROCOMPACT, BORVIK_MICROCOMPACT_GAP_MINUTES and BORVIK_MICROCOMPACT_KEEP_RECENT;
// anything unusable gives the default. Never fails.
TimeBasedMicrocompactConfig GetTimeBasedMicrocompactConfigFromEnv();

// After a long idle gap, replaces older results of the clearable tools by a marker in a copy of the list;
// the given messages are never changed. Only a main-thread loop ever clears.
MicrocompactResult ApplyTimeBasedMicrocompact(const std::vector<std::shared_ptr<Message>>& messages,
                                              const TimeBasedMicrocompactConfig& config, bool main_thread,
                                              const std::shared_ptr<spdlog::logger>& logger);

// The system message that marks where microcompaction cleared old tool results (its counts in the metadata);
// the counterpart of compaction's CreateCompactBoundaryMessage.
std::shared_ptr<SystemMessage> CreateMicrocompactBoundaryMessage(int32_t cleared_tool_results, uint64_t chars_saved);

MessageLookups BuildMessageLookups(const std::vector<std::shared_ptr<Message>>& messages);

}  // namespace borvik
