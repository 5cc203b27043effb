#pragma once

#include <spdlog/logger.h>

#include <cstdint>
#include <memory>
#include <string>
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

TimeBasedMicrocompactConfig GetTimeBasedMicrocompactConfigFromEnv();

// After a long idle gap, replaces older results of the clearable tools by a marker in a copy of the list;
// the given messages are never changed.
MicrocompactResult ApplyTimeBasedMicrocompact(const std::vector<std::shared_ptr<Message>>& messages,
                                              const TimeBasedMicrocompactConfig& config, bool main_thread,
                                              const std::shared_ptr<spdlog::logger>& logger);

}  // namespace borvik
