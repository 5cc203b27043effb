#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace pellan {

// Where the library says what it could not do that no status code reports (a folder it could not list, an index
// it keeps in memory only): one line per warning, "pellan: <what>", on standard error, or appended to a file when
// one is named (the test hooks name one).
class WarningLog {
 public:
  explicit WarningLog(std::string filePath = {}) : filePath_(std::move(filePath)) {}
  WarningLog(const WarningLog&) = delete;
  WarningLog& operator=(const WarningLog&) = delete;

  void write(std::string_view warning);

 private:
  const std::string filePath_;
  std::mutex mutex_;
};

// A name or path from a folder, in double quotes, as a warning quotes it. The folder may come from anyone and a
// terminal showing the log obeys what it is sent: control characters (C1 ones too) and bytes that are not UTF-8
// are written as escapes ("\x1b", "\u009b", "\xff"), and a backslash or a double quote is escaped as well, so
// that the line reads back unambiguously.
std::string quotedName(std::string_view name);

}  // namespace pellan
