/*
 * Runs shell commands for the model as the "Bash" tool. The handler reads the command and timeout,
 * the provider turns them into a start spec, and RunShellProvider adds the session's extras, runs
 * the spec and translates the outcome. Exit code 0 returns the output; anything else becomes an
 * exception whose text says what happened. One const provider serves all calls, and what belongs
 * to a single call is kept in its spec.
 */
#include "tools/bash_tool.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <utility>

#include "base/string_util.h"
#include "tools/builtin_tools.h"
#include "tools/tool_validation.h"

namespace borvik {
namespace {

// Ten minutes. The tool description and the parameter schema both quote this number, so change all
// three together.
constexpr int32_t kMaxTimeoutMs = 600000;
// The description promises sh and POSIX syntax, so another shell here would need that text changed
// too.
constexpr const char* kShellPath = "/bin/sh";

const char* const kBashDescription =
    "Executes a given shell command and returns its output.\n"
    "\n"
    "Each command starts in the project directory. Shell state such as variables or a changed directory does not "
    "carry over from one command to the next, and the shell runs non-interactively without loading the user's "
    "profile files.\n"
    "\n"
    "IMPORTANT: The user's default shell is sh. Generate commands using POSIX-compatible syntax.\n"
    "\n"
    "Usage notes:\n"
    "- The command argument is required.\n"
    "- You may specify an optional timeout in milliseconds, up to 600000.\n"
    "- For file operations prefer the dedicated Read, Edit, Glob and Grep tools when they are available.\n"
    "- Avoid interactive commands, long sleeps and destructive git operations unless the user explicitly asks "
    "for them.";

// The timeout limit appears only as text; ReadBashTimeout is what enforces it.
nlohmann::json BashParameters() {
  return {
      {"type", "object"},
      {"properties",
       {{"command", {{"type", "string"}, {"description", "The command to execute"}}},
        {"timeout", {{"type", "number"}, {"description", "Optional timeout in milliseconds (max 600000)"}}},
        {"description",
         {{"type", "string"},
          {"description", "Clear, concise description of what this command does in active voice."}}}}},
      {"required", {"command"}},
  };
}

// The output as the model sees it: valid UTF-8, with a note when a stream was cut at the output limit.
std::string ShownOutput(const SupervisedRunResult& run) {
  std::string out = ToValidUtf8(run.out);
  if (run.output_truncated) {
    out += "\n[Output truncated: only the first " + std::to_string(kDefaultOutputLimit) +
           " bytes of each stream were kept]";
  }
  return out;
}

}  // namespace

ShellStartSpec BashProvider::BuildStartSpec(const std::string& command, const std::string& working_directory,
                                            int64_t timeout_ms, std::function<bool()> is_cancelled) const {
  ShellStartSpec spec;
  // Quoting the command as one word for eval keeps an unclosed quote or here-document in it from
  // swallowing the lines that follow.
  std::string script = "eval " + QuoteBashSingle(command);
  script += "\n";
  // The status is saved first, before another command can overwrite it, and then becomes the
  // shell's own exit code. A command that itself calls exit ends the shell earlier with its own
  // status.
  script += "__borvik_exec_exit=$?\n";
  script += "exit $__borvik_exec_exit\n";
  spec.argv = {shell_path_, "-c", std::move(script)};
  spec.working_directory = working_directory;
  spec.timeout = timeout_ms;
  spec.is_cancelled = std::move(is_cancelled);
  spec.group_after_exit = KillGroup;
  // ShownOutput reads only the output stream, so merging is what lets a command's error text reach
  // the model.
  spec.merge_stderr = true;
  return spec;
}

// Returns 0 when no timeout is given or the value is below 1, and caps the rest: 900000 becomes
// 600000.
int32_t ReadBashTimeout(const nlohmann::json& arguments) {
  const auto it = arguments.find("timeout");
  if (it == arguments.end()) return 0;
  const int32_t timeout = common::parse_numeric_json_value(*it, "timeout");
  if (timeout < 1) return 0;
  return std::min(timeout, kMaxTimeoutMs);
}

std::string QuoteBashSingle(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
      // and a new one opened: it's becomes 'it'\''s'. Empty text still gives '', a valid empty
      // word.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += "'";
  return quoted;
}

ToolRegistry::ToolResult RunShellProvider(const ShellProvider& provider, const ToolRegistry::ToolContext& context,
                                          const std::string& command, int64_t timeout_ms) {
  // Wraps the context's callback, which may be empty, so that the spec always holds something
  // callable; with no callback it answers false.
  std::function<bool()> cancelled = [is_cancelled = context.is_cancelled] { return is_cancelled && is_cancelled(); };
  ShellStartSpec spec = provider.BuildStartSpec(command, context.working_dir, timeout_ms, std::move(cancelled));
  if (context.tool_registry) {
    spec.path_prefix = context.tool_registry->GetExtraPathDirs();
    // What the command leaves running, even outside its process group, ends with the session.
    spec.scope = context.tool_registry->session_processes().ScopeFor(context.session_id);
  }

  const SupervisedRunResult run = RunPlatformSupervised(spec);
  if (run.exit_code == 0) return ToolRegistry::ToolResult{{TextBlock{ShownOutput(run)}}};
  // Exit code -3 covers both a timeout and a cancellation, so the timeout has to be tested first
  // or it would be reported as cancelled.
  if (run.exit_code == -3 && run.timed_out) {
    throw std::runtime_error("Command timed out after " + std::to_string(timeout_ms) + " ms");
  }
  if (run.exit_code == -3) throw std::runtime_error(ToValidUtf8("Command cancelled: " + command));
  if (run.exit_code == -1) {
    // Output is joined in raw and the whole message is converted once at the end, because the
    // command may hold invalid bytes as well.
    std::string message = "Failed to execute: " + command;
    if (!run.err.empty()) message += "\n" + run.err;
    if (!run.out.empty()) message += "\n" + run.out;
    throw std::runtime_error(ToValidUtf8(message));
  }
  // A command that exits with 2 after printing "no such file" gives "Command exited 2: no such
  // file". Even a harmless non-zero status, such as grep finding no match, reaches the caller as
  // an exception.
  throw std::runtime_error(ToValidUtf8("Command exited " + std::to_string(run.exit_code) + ": ") + ShownOutput(run));
}

void RegisterShellTools(ToolRegistry& registry) {
  registry.register_tool(
      "Bash", kBashDescription, BashParameters(),
      [provider = std::make_shared<const BashProvider>(kShellPath)](const ToolRegistry::ToolContext& context,
                                                                    const nlohmann::json& arguments) {
        // A missing command is read as an empty string, while one of another JSON type throws.
        const std::string command = arguments.value("command", std::string());
        return RunShellProvider(*provider, context, command, ReadBashTimeout(arguments));
      },
      false, false, 50000);
}

}  // namespace borvik
