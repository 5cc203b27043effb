/*
 * Turns a model's JSON arguments into a ripgrep command line, runs it and returns one page of the
 * output as text. RunGrep works in a fixed order: it rejects an unusable path, builds the
 * arguments, runs ripgrep in the searched folder, sorts the result when only file names are
 * wanted, and cuts the page last. GrepParameters and kGrepDescription tell the model what it may
 * pass, and RegisterGrepTool ties them to RunGrep. Nothing is kept between calls, and failures
 * leave as exceptions.
 */
#include "tools/grep_tool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "base/child_process.h"
#include "base/string_util.h"
#include "tools/builtin_tools.h"
#include "tools/file_tool_helpers.h"
#include "tools/kernel_files.h"
#include "tools/ripgrep_runner.h"
#include "tools/tool_validation.h"

namespace borvik {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kDefaultHeadLimit = 250;
constexpr int64_t kGrepTimeoutMs = 20000;

// The 250 named here and in GrepParameters is plain text, so it has to be changed together with
// kDefaultHeadLimit.
const char* const kGrepDescription =
    "A powerful search tool built on ripgrep\n"
    "\n"
    "  Usage:\n"
    "  - Use Grep for every search task. Never run `grep` or `rg` through the Bash tool: this tool is set up for "
    "the right permissions and access.\n"
    "  - Takes full regular expressions (for example \"log.*Error\" or \"function\\s+\\w+\").\n"
    "  - Narrow the files with the glob parameter (for example \"*.js\" or \"**/*.tsx\") or the type parameter "
    "(for example \"js\", \"py\", \"rust\").\n"
    "  - Output modes: \"content\" shows the matching lines, \"files_with_matches\" only the file paths (the "
    "default), \"count\" the number of matches per file.\n"
    "  - Page through long results with head_limit (250 by default, 0 for no limit) and offset (0 by default).\n"
    "  - For open-ended searches that need several rounds, use the Agent tool.\n"
    "  - Patterns follow ripgrep's syntax, not grep's: escape literal braces (write `interface\\{\\}` to find "
    "`interface{}` in Go code).\n"
    "  - Matches stay within one line by default; for patterns that cross lines, such as `struct \\{[\\s\\S]*?field`, "
    "set `multiline: true`.";

nlohmann::json GrepParameters() {
  auto number = [](const char* description) {
    return nlohmann::json{{"type", "number"}, {"description", description}};
  };
  return {
      {"type", "object"},
      {"properties",
       {
           {"pattern",
            {{"type", "string"}, {"description", "The regular expression pattern to search for in file contents"}}},
           {"path",
            {{"type", "string"},
             {"description", "File or directory to search in (rg PATH). Defaults to current working directory."}}},
           {"glob",
            {{"type", "string"},
             {"description", "Glob pattern to filter files (e.g. \"*.js\", \"*.{ts,tsx}\") - maps to rg --glob"}}},
           {"output_mode",
            {{"type", "string"},
             {"enum", {"content", "files_with_matches", "count"}},
             {"description",
              "Output mode: \"content\" shows matching lines (supports -A/-B/-C context, -n line numbers, "
              "head_limit), \"files_with_matches\" shows file paths (supports head_limit), \"count\" shows match "
              "counts (supports head_limit). Defaults to \"files_with_matches\"."}}},
           {"-B", number("Number of lines to show before each match (rg -B). Requires output_mode: \"content\", "
                         "ignored otherwise.")},
           {"-A", number("Number of lines to show after each match (rg -A). Requires output_mode: \"content\", "
                         "ignored otherwise.")},
           {"-C", number("Alias for context.")},
           {"context", number("Number of lines to show before and after each match (rg -C). Requires "
                              "output_mode: \"content\", ignored otherwise.")},
           {"-n",
            {{"type", "boolean"},
             {"description",
              "Show line numbers in output (rg -n). Requires output_mode: \"content\", ignored otherwise. "
              "Defaults to true."}}},
           {"-i", {{"type", "boolean"}, {"description", "Case insensitive search (rg -i)"}}},
           {"type",
            {{"type", "string"},
             {"description",
              "File type to search (rg --type). Common types: js, py, rust, go, java, etc. More efficient than "
              "include for standard file types."}}},
           {"head_limit",
            number("Limit output to the first N lines or entries, like \"| head -N\". Works in every output mode. "
                   "Defaults to 250 when not given; pass 0 for no limit.")},
           {"offset", number("Skip the first N lines or entries before applying head_limit, like \"| tail -n +N | "
                             "head -N\". Works in every output mode. Defaults to 0.")},
           {"multiline",
            {{"type", "boolean"},
             {"description",
              "Enable multiline mode where . matches newlines and patterns can span lines (rg -U "
              "--multiline-dotall). Default: false."}}},
       }},
      {"required", {"pattern"}},
  };
}

// Only a JSON true counts: a missing key, the string "true" or the number 1 all mean off, without
// an error.
bool FlagSet(const nlohmann::json& arguments, const char* name) {
  const auto it = arguments.find(name);
  return it != arguments.end() && it->is_boolean() && it->get<bool>();
}

// at() throws when the key is missing, so callers test contains() first. Negative values become 0,
// because ripgrep takes no negative context: -3 gives "0", and 1.9 gives "1".
std::string NonNegativeNumber(const nlohmann::json& arguments, const char* name) {
  return std::to_string(std::max(common::parse_numeric_json_value(arguments.at(name), name), 0));
}

// Holds the time beside the path so that each file is looked up once, not at each comparison of
// the sort.
struct FileEntry {
  std::string path;
  std::chrono::nanoseconds mtime;
};

}  // namespace

// White space ends a token, and flush then splits it further and clears it. For "*.ts, *.tsx" the
// tokens are "*.ts," and "*.tsx", which give *.ts and *.tsx, as the empty piece after the comma is
// dropped.
std::vector<std::string> SplitGlobPatterns(const std::string& text) {
  std::vector<std::string> patterns;
  auto flush = [&](std::string& token) {
    if (token.empty()) return;
    // Both braces are required: "{a,b" is not a list and becomes "{a" and "b".
    if (token.find('{') != std::string::npos && token.find('}') != std::string::npos) {
      patterns.push_back(token);
    } else {
      std::size_t start = 0;
      while (start <= token.size()) {
        std::size_t comma = token.find(',', start);
        if (comma == std::string::npos) comma = token.size();
        if (comma > start) patterns.push_back(token.substr(start, comma - start));
        start = comma + 1;
      }
    }
    token.clear();
  };
  std::string token;
  for (const char c : text) {
    // The cast is needed because isspace is undefined for negative char values, which bytes above
    // 127 can have.
    if (std::isspace(static_cast<unsigned char>(c))) {
      flush(token);
    } else {
      token.push_back(c);
    }
  }
  flush(token);
  return patterns;
}

void SortFilesByMtime(std::vector<std::string>& paths, const fs::path& base) {
  // Relative lookups from an open handle of the base skip walking its components again for every file.
  Fd base_fd(open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  std::vector<FileEntry> entries;
  entries.reserve(paths.size());
  for (std::string& path : paths) {
    struct stat info {};
    // Both branches also take absolute paths: fstatat then ignores the handle, and base / path
    // yields path alone. With flag 0 a link gives the time of its target.
    const int rc =
        base_fd.valid() ? fstatat(base_fd.get(), path.c_str(), &info, 0) : stat((base / path).c_str(), &info);
    const std::chrono::nanoseconds mtime =
        rc == 0 ? std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)
                : std::chrono::nanoseconds::min();
    entries.push_back(FileEntry{std::move(path), mtime});
  }
  // The path breaks ties, so the result does not depend on the order in which ripgrep printed the
  // files.
  std::sort(entries.begin(), entries.end(), [](const FileEntry& a, const FileEntry& b) {
    if (a.mtime != b.mtime) return a.mtime > b.mtime;
    return a.path < b.path;
  });
  for (std::size_t i = 0; i < entries.size(); ++i) paths[i] = std::move(entries[i].path);
}

std::string RunGrep(const ToolRegistry::ToolContext& context, const nlohmann::json& arguments) {
  const std::string pattern = arguments.value("pattern", std::string());
  if (pattern.empty()) throw std::runtime_error("Missing required parameter: pattern");

  const std::string path_text = arguments.value("path", std::string("."));
  const fs::path resolved = file_tool::ResolveToolPath(path_text, context.working_dir);
  std::error_code ec;
  const fs::file_status status = fs::status(resolved, ec);
  if (ec || !fs::exists(status)) throw std::runtime_error("Search path not found: " + ToValidUtf8(path_text));
  // ripgrep would wait on these for as long as they give nothing, until the time-out.
  if (file_tool::IsKernelFile(resolved)) {
    throw std::runtime_error("Cannot search kernel files (/proc, /sys) with Grep: " + ToValidUtf8(path_text));
  }
  // The status follows links, so a link to a pipe or device is turned away as well.
  if (!fs::is_regular_file(status) && !fs::is_directory(status)) {
    throw std::runtime_error("Cannot search special file or device with Grep: " + ToValidUtf8(path_text));
  }
  // A folder is searched from inside as ".", a file from its parent by its bare name: docs/a.txt
  // runs in docs and searches a.txt. Output paths are therefore relative to run_dir, and the sort
  // below needs that same folder.
  fs::path run_dir = resolved;
  fs::path searched = ".";
  if (fs::is_regular_file(status)) {
    run_dir = resolved.parent_path();
    searched = resolved.filename();
  }

  const std::string mode = arguments.value("output_mode", std::string("files_with_matches"));

  std::vector<std::string> args = {"--hidden",      "--max-columns",    "500", "--color=never", "--no-heading",
                                   "--no-messages", "--path-separator", "/"};
  // --hidden would otherwise bring in the version-control folders. When several globs match,
  // ripgrep lets the later one win, so the caller's globs, added further down, can override these.
  for (const char* dir : {".git", ".svn", ".hg", ".bzr", ".jj", ".sl"}) {
    args.emplace_back("--glob");
    args.push_back(std::string("!") + dir);
  }
  if (FlagSet(arguments, "-i")) args.emplace_back("-i");
  if (FlagSet(arguments, "multiline")) {
    args.emplace_back("-U");
    args.emplace_back("--multiline-dotall");
  }
  for (std::string& glob : SplitGlobPatterns(arguments.value("glob", std::string()))) {
    args.emplace_back("--glob");
    args.push_back(std::move(glob));
  }
  const std::string type = arguments.value("type", std::string());
  if (!type.empty()) {
    args.emplace_back("--type");
    args.push_back(type);
  }
  if (mode == "count") {
    args.emplace_back("--count");
    // Needed because ripgrep leaves the file name out when it searches a single file.
    args.emplace_back("--with-filename");
  } else if (mode == "content") {
    args.emplace_back("--with-filename");
    const auto line_numbers = arguments.find("-n");
    if (line_numbers == arguments.end() || !line_numbers->is_boolean() || line_numbers->get<bool>()) {
      args.emplace_back("-n");
    }
    // context wins over its alias -C, while -B and -A are passed in addition: context 2, -C 7 and
    // -B 5 become -C 2 -B 5.
    if (arguments.contains("context")) {
      args.emplace_back("-C");
      args.push_back(NonNegativeNumber(arguments, "context"));
    } else if (arguments.contains("-C")) {
      args.emplace_back("-C");
      args.push_back(NonNegativeNumber(arguments, "-C"));
    }
    if (arguments.contains("-B")) {
      args.emplace_back("-B");
      args.push_back(NonNegativeNumber(arguments, "-B"));
    }
    if (arguments.contains("-A")) {
      args.emplace_back("-A");
      args.push_back(NonNegativeNumber(arguments, "-A"));
    }
  } else {
    args.emplace_back("--files-with-matches");
  }
  // -e keeps a pattern such as -rf from being read as an option.
  args.emplace_back("-e");
  args.push_back(pattern);
  // The searched name comes from the model: after "--" it can only ever be a path.
  args.emplace_back("--");

  file_tool::RipgrepRunOptions options;
  options.args = std::move(args);
  options.search_path = searched;
  options.working_directory = run_dir;
  options.timeout = kGrepTimeoutMs;
  options.is_cancelled = context.is_cancelled;
  options.retry_on_eagain = true;
  const file_tool::RipgrepRunResult result = file_tool::RunRipgrep(options);
  // Checked before the exit code, so that a stopped run is reported by its cause and not as a
  // ripgrep failure.
  if (result.cancelled) throw std::runtime_error("Grep cancelled by user");
  if (result.timed_out) throw std::runtime_error("Grep timed out");
  // ripgrep exits with 1 when nothing matched, which is an empty result here and not an error.
  if (result.exit_code != 0 && result.exit_code != 1) {
    const std::string detail = file_tool::RipgrepFailureDetail(result);
    throw std::runtime_error(detail.empty() ? "Grep failed" : ToValidUtf8("Grep failed: " + detail));
  }

  // Empty lines are kept because they belong to the output and count towards the page.
  std::vector<std::string> lines = file_tool::SplitRipgrepOutput(result.stdout_text, /*keep_empty=*/true);
  // Sorting comes before paging, or the first page would hold the newest of an arbitrary few and
  // not of all the files.
  if (mode == "files_with_matches") SortFilesByMtime(lines, run_dir);

  int32_t offset = 0;
  if (arguments.contains("offset"))
    offset = std::max(common::parse_numeric_json_value(arguments["offset"], "offset"), 0);
  int32_t limit = kDefaultHeadLimit;
  if (arguments.contains("head_limit")) {
    // limit is read only when head_limit is absent; the schema does not list it.
    limit = common::parse_numeric_json_value(arguments["head_limit"], "head_limit");
  } else if (arguments.contains("limit")) {
    limit = common::parse_numeric_json_value(arguments["limit"], "limit");
  }
  // An offset past the end is held at the end and gives an empty text. With 12 lines, offset 10
  // and limit 5, begin is 10 and end is min(12, 15) = 12, so two lines remain; a limit of 0 or
  // less leaves end at 12.
  const std::size_t begin = std::min(lines.size(), static_cast<std::size_t>(offset));
  std::size_t end = lines.size();
  if (limit > 0) end = std::min(end, begin + static_cast<std::size_t>(limit));
  std::string text;
  for (std::size_t i = begin; i < end; ++i) {
    if (i > begin) text += '\n';
    text += lines[i];
  }
  // Matched lines carry the bytes of whatever file they came from, and the JSON library throws
  // when it has to dump a string that is not valid UTF-8.
  return ToValidUtf8(text);
}

void RegisterGrepTool(ToolRegistry& registry) {
  // The last value, 50000, is the result size limit that the tool's definition reports.
  registry.register_tool(
      "Grep", kGrepDescription, GrepParameters(),
      [](const ToolRegistry::ToolContext& context, const nlohmann::json& arguments) {
        return ToolRegistry::ToolResult{{TextBlock{RunGrep(context, arguments)}}};
      },
      false, false, 50000);
}

}  // namespace borvik
