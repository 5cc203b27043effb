#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Runs the ripgrep executable for the Glob and Grep tools through the process supervisor. The callers build
// ripgrep's arguments and read its exit code (0 found, 1 nothing found, 2 error) themselves.
namespace borvik::file_tool {

struct RipgrepRunOptions {
  std::vector<std::string> args;            // after the executable (and after "-j" "1" on a single-threaded run)
  std::filesystem::path search_path;        // appended last in lexically normal form; empty: nothing appended
  std::filesystem::path working_directory;  // lexically normal; empty: the engine's current directory
  int64_t timeout = 0;                      // milliseconds; 0 or less: none
  std::function<bool()> is_cancelled;       // may be empty
  bool retry_on_eagain = false;             // allows one more run with a single search thread
};

struct RipgrepRunResult {
  std::vector<std::string> lines;  // output lines without a trailing CR; empty lines dropped
  std::string stdout_text;
  std::string stderr_text;  // or the supervisor's message when the run failed to start or a pipe failed
  int32_t exit_code = -1;   // ripgrep's own, 128 + signal, -1 for a failure, -3 for timeout or cancellation
  bool timed_out = false;
  bool cancelled = false;
  bool single_threaded = false;  // this result comes from the run with "-j" "1"
  int start_error = 0;           // the error number of a start that failed, else 0
};

// The ripgrep executable: vendor/ripgrep/x64-linux/rg below the engine library's directory, else below the
// program's directory, else "rg" from PATH. Computed once per process.
std::string ResolveRipgrepExecutable();

// The first of the candidate directories' vendor/ripgrep/x64-linux/rg that is a regular file (links followed;
// execute permission plays no part), else "rg". An empty directory is no candidate.
std::string ComputeRipgrepExecutable(const std::vector<std::filesystem::path>& directories);

// dir / "vendor" / "ripgrep" / "x64-linux" / "rg"; empty for an empty directory.
std::filesystem::path RuntimeRipgrepPath(const std::filesystem::path& directory);

// Runs ripgrep once, then once more with "-j" "1" when allowed and the first run failed with a sign of a
// temporarily unavailable resource (never after a timeout or a cancellation).
RipgrepRunResult RunRipgrep(const RipgrepRunOptions& options);

// ripgrep's output as lines: one trailing CR removed from each, no line after the final break; empty lines are kept
// only when `keep_empty` is set.
std::vector<std::string> SplitRipgrepOutput(const std::string& text, bool keep_empty);

// What a failed run (an exit code other than 0 and 1) has to say, for the tool's error: that ripgrep could not
// start because its arguments are more than the system passes to a program (E2BIG, a pattern or glob far too long),
// else its standard error, else its standard output, trimmed; empty when there is nothing.
std::string RipgrepFailureDetail(const RipgrepRunResult& result);

// True when `text` contains "os error 11" or "Resource temporarily unavailable".
bool ContainsEagainSignal(const std::string& text);

// Test seam: while not empty, runs use this executable instead of the resolved one. Process-wide.
void SetRipgrepExecutableForTesting(std::string path);

}  // namespace borvik::file_tool
