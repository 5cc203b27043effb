#include "warning_log.h"

#include <cstdio>
#include <fstream>

namespace pellan {

void WarningLog::write(std::string_view warning) {
  std::string line = "pellan: ";
  // A warning names paths from the folder; a line break in one must not start a line of its own.
  for (char c : warning) line += (c == '\n' || c == '\r') ? ' ' : c;
  line += '\n';
  std::lock_guard lock(mutex_);
  if (filePath_.empty()) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    return;
  }
  std::ofstream(filePath_, std::ios::app | std::ios::binary) << line;
}

}  // namespace pellan
