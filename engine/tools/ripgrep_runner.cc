/*
 * Builds a ripgrep command line, runs it under the process supervisor and turns the outcome into a
 * result with split lines, repeating the run with one search thread when the first reports a
 * resource shortage. RunRipgrep decides on the repeat, and RunRipgrepOnce carries out each run and
 * looks up the program for it. The resolved executable is cached for the process, while the
 * override, guarded by one mutex, is read anew for each run, so a change to it takes effect from
 * the next run.
 */
#include "tools/ripgrep_runner.h"

#include <cerrno>
#include <mutex>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/module_path.h"
#include "base/process_supervisor.h"
#include "tools/file_tool_helpers.h"

namespace borvik::file_tool {
namespace {

// Guards OverridePath, which hands out a bare reference: hold this for as long as that reference
// is used.
std::mutex& OverrideMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string& OverridePath() {
  static std::string path;
  return path;
}

std::string ExecutableForRun() {
  {
    std::lock_guard lock(OverrideMutex());
    // The copy is made before the lock is released, so a concurrent change of the override cannot
    // disturb it.
    if (!OverridePath().empty()) return OverridePath();
  }
  return ResolveRipgrepExecutable();
}

RipgrepRunResult RunRipgrepOnce(const RipgrepRunOptions& options, bool single_threaded) {
  ShellStartSpec spec;
  spec.argv.push_back(ExecutableForRun());
  // These go before the caller's arguments, so they still count as options when those contain a
  // "--".
  if (single_threaded) {
    spec.argv.emplace_back("-j");
    spec.argv.emplace_back("1");
  }
  spec.argv.insert(spec.argv.end(), options.args.begin(), options.args.end());
  if (!options.search_path.empty()) spec.argv.push_back(options.search_path.lexically_normal().string());
  if (!options.working_directory.empty()) {
    spec.working_directory = options.working_directory.lexically_normal().string();
  }
  spec.timeout = options.timeout;
  spec.is_cancelled = options.is_cancelled;
  spec.group_after_exit = KillGroup;
  // Kept apart so that ripgrep's messages do not turn up among the result lines.
  spec.merge_stderr = false;

  SupervisedRunResult run = RunPlatformSupervised(spec);
  RipgrepRunResult result;
  result.stdout_text = std::move(run.out);
  result.stderr_text = std::move(run.err);
  result.exit_code = run.exit_code;
  result.timed_out = run.timed_out;
  result.cancelled = run.cancelled;
  result.single_threaded = single_threaded;
  result.start_error = run.start_error;
  result.lines = SplitRipgrepOutput(result.stdout_text, /*keep_empty=*/false);
  return result;
}

}  // namespace

std::filesystem::path RuntimeRipgrepPath(const std::filesystem::path& directory) {
  if (directory.empty()) return {};
  return directory / "vendor" / "ripgrep" / "x64-linux" / "rg";
}

std::string ComputeRipgrepExecutable(const std::vector<std::filesystem::path>& directories) {
  for (const std::filesystem::path& directory : directories) {
    const std::filesystem::path candidate = RuntimeRipgrepPath(directory);
    if (candidate.empty()) continue;
    std::error_code ec;
    // The error_code overload returns false for a candidate that cannot be examined, instead of
    // throwing, and the search moves on.
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate.string();
  }
  return "rg";
}

std::string ResolveRipgrepExecutable() {
  // The function's own address tells which loaded module it belongs to. Initialization of a local
  // static happens once, even when several threads arrive together.
  static const std::string executable = ComputeRipgrepExecutable(
      {CurrentModuleDirectory(reinterpret_cast<const void*>(&ResolveRipgrepExecutable)), ExecutableDirectory()});
  return executable;
}

std::vector<std::string> SplitRipgrepOutput(const std::string& text, bool keep_empty) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (keep_empty || !line.empty()) lines.emplace_back(line);
    // For "a\n" this gives 2, the size, so no empty line follows the final break; without a final
    // break it lands one past the size and the loop ends too.
    start = end + 1;
  }
  return lines;
}

std::string RipgrepFailureDetail(const RipgrepRunResult& result) {
  // The process layer's text names the step that failed ("execute shell"), which says nothing of the cause here.
  if (result.start_error == E2BIG) {
    return "ripgrep could not start: its pattern, globs and path are longer than the system passes to a program "
           "(Argument list too long)";
  }
  std::string detail = TrimCopy(result.stderr_text);
  // Standard output is used only when standard error holds nothing but whitespace.
  if (detail.empty()) detail = TrimCopy(result.stdout_text);
  return detail;
}

bool ContainsEagainSignal(const std::string& text) {
  return text.find("os error 11") != std::string::npos ||
         text.find("Resource temporarily unavailable") != std::string::npos;
}

RipgrepRunResult RunRipgrep(const RipgrepRunOptions& options) {
  RipgrepRunResult first = RunRipgrepOnce(options, false);
  // Exit code 1 means nothing was found, which is a valid answer. A failed start has -1 and passes
  // this test, so its message decides whether there is a second run.
  const bool retry = options.retry_on_eagain && first.exit_code != 0 && first.exit_code != 1 && !first.timed_out &&
                     !first.cancelled &&
                     (ContainsEagainSignal(first.stderr_text) || ContainsEagainSignal(first.stdout_text));
  if (!retry) return first;
  // Returned as it is, even when it fails with the same signal; there is no third run.
  return RunRipgrepOnce(options, true);
}

void SetRipgrepExecutableForTesting(std::string path) {
  std::lock_guard lock(OverrideMutex());
  OverridePath() = std::move(path);
}

}  // namespace borvik::file_tool
