#include "agent/microcompaction.h"

namespace borvik {

TimeBasedMicrocompactConfig GetTimeBasedMicrocompactConfigFromEnv() { return TimeBasedMicrocompactConfig{}; }

MicrocompactResult ApplyTimeBasedMicrocompact(const std::vector<std::shared_ptr<Message>>& messages,
                                              const TimeBasedMicrocompactConfig& /*config*/, bool /*main_thread*/,
                                              const std::shared_ptr<spdlog::logger>& /*logger*/) {
  MicrocompactResult result;
  result.messages = messages;
  return result;
}

}  // namespace borvik
