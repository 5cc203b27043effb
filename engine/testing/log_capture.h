#pragma once

#include <spdlog/logger.h>

#include <memory>
#include <string>
#include <vector>

namespace borvik::testing {

// A logger whose output the test can read back: one "[level] message" line per record. Reading is safe while
// other threads log.
class LogCapture {
 public:
  explicit LogCapture(const std::string& name = "borvik_test");

  std::shared_ptr<spdlog::logger> logger() const { return logger_; }
  // Every record so far, as "[level] message" (levels: trace, debug, info, warning, error, critical).
  std::vector<std::string> Lines() const;
  // True when some record holds `text`.
  bool Contains(const std::string& text) const;
  void Clear();

 private:
  class Sink;

  std::shared_ptr<Sink> sink_;
  std::shared_ptr<spdlog::logger> logger_;
};

}  // namespace borvik::testing
