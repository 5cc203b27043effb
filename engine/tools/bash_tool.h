#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/process_supervisor.h"
#include "tools/tool_registry.h"

namespace borvik {

// How a shell tool turns a command into a child process.
class ShellProvider {
 public:
  virtual ~ShellProvider() = default;
  virtual std::string Name() const = 0;
  virtual ShellStartSpec BuildStartSpec(const std::string& command, const std::string& working_directory,
                                        int64_t timeout_ms, std::function<bool()> is_cancelled) const = 0;
};

// Runs the command through `eval` in a non-interactive POSIX shell started with "-c", which exits with the
// command's own status.
class BashProvider : public ShellProvider {
 public:
  explicit BashProvider(std::string shell_path) : shell_path_(std::move(shell_path)) {}
  std::string Name() const override { return "Bash"; }
  ShellStartSpec BuildStartSpec(const std::string& command, const std::string& working_directory, int64_t timeout_ms,
                                std::function<bool()> is_cancelled) const override;

 private:
  std::string shell_path_;
};

// `text` in single quotes for the shell, each ' written as '\''.
std::string QuoteBashSingle(const std::string& text);

// The "timeout" argument in milliseconds: 0 (no limit) when absent or below 1, at most 600000. A value that is
// not a number or numeric text throws.
int32_t ReadBashTimeout(const nlohmann::json& arguments);

// Runs `command` in the context's working folder, with the registry's extra program directories ahead of PATH.
// Returns the merged output of a command that exits 0; every other ending is thrown with the tool's message.
ToolRegistry::ToolResult RunShellProvider(const ShellProvider& provider, const ToolRegistry::ToolContext& context,
                                          const std::string& command, int64_t timeout_ms);

}  // namespace borvik
