/*
 * Collects log records as text in a sink that the logger writes to and the readers copy from under
 * its lock. The logger shares ownership of the sink, so it can outlive the capture.
 */
#include "testing/log_capture.h"

#include <spdlog/sinks/base_sink.h>

#include <mutex>
#include <sstream>

namespace borvik::testing {

// Keeps the formatted records; readers take the lock the sink writes under.
class LogCapture::Sink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::string Text() {
    std::lock_guard lock(mutex_);
    return text_;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    text_.clear();
  }

 protected:
  // base_sink calls this with mutex_ already held; locking it again here would deadlock.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    text_.append(formatted.data(), formatted.size());
  }
  void flush_() override {}

 private:
  std::string text_;
};

LogCapture::LogCapture(const std::string& name) : sink_(std::make_shared<Sink>()) {
  sink_->set_pattern("[%l] %v");
  logger_ = std::make_shared<spdlog::logger>(name, sink_);
  // The logger's default level would drop trace and debug records.
  logger_->set_level(spdlog::level::trace);
}

std::vector<std::string> LogCapture::Lines() const {
  std::vector<std::string> lines;
  std::istringstream in(sink_->Text());
  // A message with line breaks inside gives several lines, only the first with a level.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool LogCapture::Contains(const std::string& text) const { return sink_->Text().find(text) != std::string::npos; }

void LogCapture::Clear() { sink_->Clear(); }

}  // namespace borvik::testing
