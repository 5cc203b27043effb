#include "testing/log_capture.h"

namespace borvik::testing {

LogCapture::LogCapture(const std::string& name) : out_(std::make_shared<std::ostringstream>()) {
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(*out_, /*force_flush=*/true);
  sink->set_pattern("[%l] %v");
  logger_ = std::make_shared<spdlog::logger>(name, sink);
  logger_->set_level(spdlog::level::trace);
}

std::vector<std::string> LogCapture::Lines() const {
  std::vector<std::string> lines;
  std::istringstream in(out_->str());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool LogCapture::Contains(const std::string& text) const { return out_->str().find(text) != std::string::npos; }

void LogCapture::Clear() {
  out_->str("");
  out_->clear();
}

}  // namespace borvik::testing
