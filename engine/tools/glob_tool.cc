/*
 * Turns a pattern and an optional folder into a search folder plus a glob relative to it, then
 * answers in one of two ways: a glob with wildcards is listed by ripgrep, run inside that folder,
 * and one without is checked directly as a single file. Both ways render paths through DisplayPath
 * against a base that is made canonical once per call. Bad arguments, cancellation, timeouts and
 * ripgrep failures leave as std::runtime_error, while finding nothing is an ordinary text answer.
 */
#include "tools/glob_tool.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "base/string_util.h"
#include "tools/builtin_tools.h"
#include "tools/file_tool_helpers.h"
#include "tools/ripgrep_runner.h"

namespace borvik {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxGlobResults = 100;
constexpr int64_t kGlobTimeoutMs = 20000;
// These characters decide both where an absolute pattern is split and whether ripgrep runs at all.
// Only opening brackets are listed, so a lone "]" or "}" counts as a literal.
constexpr std::string_view kWildcards = "*?[{";

const char* const kGlobDescription =
    "- Finds files by name pattern quickly, in folders of any size\n"
    "- Accepts glob patterns such as \"**/*.js\" (every .js file at any depth) or \"src/**/*.ts\" (every .ts file "
    "at any depth below src)\n"
    "- Returns matching file paths sorted by modification time\n"
    "- Use it whenever you need to find files by their names\n"
    "- For an open-ended search that may take several rounds of globbing and grepping, use the Agent tool "
    "instead\n"
    "- You can call several tools in one response; when several searches might help, run them speculatively in "
    "parallel\n";

nlohmann::json GlobParameters() {
  return {
      {"type", "object"},
      {"properties",
       {{"pattern", {{"type", "string"}, {"description", "The glob pattern to match files against"}}},
        {"path",
         {{"type", "string"},
          {"description",
           "The directory to search in. When not given, the current working directory is used. IMPORTANT: omit "
           "this field to use the default directory; never send \"undefined\" or \"null\". When given, it must "
           "be a valid directory path."}}}}},
      {"required", {"pattern"}},
  };
}

bool HasWildcard(std::string_view text) { return text.find_first_of(kWildcards) != std::string_view::npos; }

// Splits an absolute pattern into the folder to search and the glob below it; both empty when nothing splits.
std::pair<std::string, std::string> SplitAbsolutePattern(const std::string& pattern) {
  const std::size_t wildcard = pattern.find_first_of(kWildcards);
  if (wildcard != std::string::npos) {
    // Without this return, wildcard - 1 would wrap around to npos and the search below would scan
    // the whole string.
    if (wildcard == 0) return {};
    const std::size_t separator = pattern.find_last_of("/\\", wildcard - 1);
    if (separator == std::string::npos) return {};
    return {separator == 0 ? pattern.substr(0, 1) : pattern.substr(0, separator), pattern.substr(separator + 1)};
  }
  const fs::path path(pattern);
  return {path.parent_path().string(), path.filename().string()};
}

// The display form against a base that is already weakly canonical (empty: it could not be made so).
std::string DisplayPath(const fs::path& path, const fs::path& canonical_base) {
  // The error_code overload keeps one unresolvable path from failing the whole listing; such a
  // path is shown in its absolute form instead.
  std::error_code ec;
  const fs::path canonical = fs::weakly_canonical(path, ec);
  if (ec || canonical_base.empty()) return path.lexically_normal().string();
  const std::string relative = canonical.lexically_relative(canonical_base).string();
  // The slash in the prefix test matters: a file named "..notes" inside the base starts with two
  // dots too, yet stays relative. Paths outside are returned from `path`, not `canonical`, so
  // symlinks keep the caller's spelling.
  if (relative == ".." || relative.starts_with("../")) return path.lexically_normal().string();
  if (relative.empty()) return ".";
  return relative;
}

fs::path CanonicalBase(std::string_view working_dir) {
  std::error_code ec;
  fs::path base = fs::weakly_canonical(file_tool::ResolveToolPath(".", working_dir), ec);
  // An empty path signals failure, and DisplayPath then shows each result unrelativized.
  return ec ? fs::path() : base;
}

}  // namespace

namespace file_tool {

std::string RelativizeToCwdOrAbsolute(const std::filesystem::path& path, std::string_view working_dir) {
  return DisplayPath(path, CanonicalBase(working_dir));
}

}  // namespace file_tool

ToolRegistry::ToolResult RunGlobTool(const ToolRegistry::ToolContext& context, const nlohmann::json& arguments) {
  const std::string pattern = arguments.value("pattern", std::string());
  if (pattern.empty()) throw std::runtime_error("Missing required parameter: pattern");

  // Kept as the caller spelled it, because the error messages below quote this text rather than
  // the resolved folder.
  std::string display = arguments.value("path", std::string("."));
  fs::path search_dir = file_tool::ResolveToolPath(display, context.working_dir);
  std::string glob = pattern;
  if (fs::path(pattern).has_root_directory()) {
    auto [directory, rest] = SplitAbsolutePattern(pattern);
    if (!directory.empty()) {
      search_dir = file_tool::ResolveToolPath(directory, context.working_dir);
      display = std::move(directory);
      glob = std::move(rest);
    }
  }
  // Done after the split, which accepts both separators itself. As a result a backslash acts as a
  // separator here and cannot escape a wildcard.
  std::replace(glob.begin(), glob.end(), '\\', '/');

  std::error_code ec;
  const fs::file_status status = fs::status(search_dir, ec);
  // A status that cannot be read, for instance for lack of permission, is reported the same way as
  // a missing folder.
  if (ec || !fs::exists(status)) throw std::runtime_error("Search path not found: " + ToValidUtf8(display));
  if (!fs::is_directory(status)) {
    throw std::runtime_error("Search path is not a directory: " + ToValidUtf8(display));
  }

  const fs::path base = CanonicalBase(context.working_dir);
  std::string text;
  if (HasWildcard(glob)) {
    file_tool::RipgrepRunOptions options;
    // The two flags --no-ignore and --hidden bring in files that ripgrep skips by default.
    // Searching "." from within search_dir makes the glob apply to paths relative to that folder.
    options.args = {"--files",       "--glob",           glob, "--sort=modified", "--no-ignore", "--hidden",
                    "--no-messages", "--path-separator", "/"};
    options.search_path = ".";
    options.working_directory = search_dir;
    options.timeout = kGlobTimeoutMs;
    options.is_cancelled = context.is_cancelled;
    options.retry_on_eagain = true;
    const file_tool::RipgrepRunResult result = file_tool::RunRipgrep(options);
    // Cancellation and timeout are tested before the exit code, so a stopped run is not reported
    // as a ripgrep failure.
    if (result.cancelled) throw std::runtime_error("Glob cancelled by user");
    if (result.timed_out) throw std::runtime_error("Glob timed out");
    // Ripgrep exits with 1 when nothing matched, which leads to "No files found" below.
    if (result.exit_code != 0 && result.exit_code != 1) {
      const std::string detail = file_tool::RipgrepFailureDetail(result);
      throw std::runtime_error(detail.empty() ? "Glob failed" : ToValidUtf8("Glob failed: " + detail));
    }
    // Only the paths that are shown need their display form.
    const std::size_t shown = std::min(result.lines.size(), kMaxGlobResults);
    std::vector<std::string> paths;
    paths.reserve(shown);
    for (std::size_t i = 0; i < shown; ++i) {
      const fs::path line(result.lines[i]);
      paths.push_back(DisplayPath(line.is_absolute() ? line : search_dir / line, base));
    }
    if (paths.empty()) {
      text = "No files found";
    } else {
      text = Join(paths, "\n");
      // Exactly 100 matches get no note; with 150, the first 100 are listed and the note follows.
      if (result.lines.size() > kMaxGlobResults) {
        text += "\n(Results are truncated. Consider using a more specific path or pattern.)";
      }
    }
  } else {
    const fs::path candidate = search_dir / glob;
    // A folder is no match, and an error during the check, stored in `ec`, also counts as none.
    text = fs::is_regular_file(candidate, ec) ? DisplayPath(candidate, base) : "No files found";
  }
  // File names can hold arbitrary bytes on POSIX, so the text is mended once, after all path work
  // has used the raw names.
  return ToolRegistry::ToolResult{{TextBlock{ToValidUtf8(text)}}};
}

void RegisterGlobTool(ToolRegistry& registry) {
  registry.register_tool("Glob", kGlobDescription, GlobParameters(), RunGlobTool, false, false, 50000);
}

}  // namespace borvik
