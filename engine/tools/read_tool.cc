#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "tools/builtin_tools.h"
#include "tools/file_tool_helpers.h"
#include "tools/json_params.h"
#include "tools/read_file_range.h"
#include "tools/read_file_validation.h"
#include "tools/tool_registry.h"

namespace borvik {
namespace {

namespace fs = std::filesystem;
using file_tool::ReadFileRangeOptions;

constexpr const char* kUnchangedText =
    "File unchanged since last read. The content from the earlier Read tool_result in this conversation is still "
    "current - refer to that instead of re-reading.";

std::string ReadDescription() {
  return "Reads a file from the local filesystem. You can access any file directly by using this tool.\n"
         "Any file on this computer that you are allowed to open can be read with it. Take a path that the user "
         "gives you as valid. It is okay to read a file that does not exist; an error will be returned.\n"
         "\n"
         "Usage:\n"
         "- The file_path parameter must be an absolute path, not a relative path.\n"
         "- Reading starts at the first line of the file unless you say otherwise. The output is limited to "
         "approximately 25000 tokens; if the result is too large, use offset and limit to read a smaller range.\n"
         "- For a large file you may give an offset (the line to start at) and a limit (how many lines) to read "
         "just the part you need.\n"
         "- Results are returned using cat -n format, with line numbers starting at 1.\n"
         "- Images such as PNG and JPG files can be read as well; they are shown to you visually.\n"
         "- This tool can only read files, not directories. To read a directory, use Glob or an ls command via "
         "the Bash tool.\n"
         "- You can call several tools in one response. When several files may be useful, read them all at once "
         "in parallel rather than one after another.\n"
         "- When the user gives you the path of a screenshot, always look at it with this tool; temporary file "
         "paths work too.\n"
         "- If you read a file that exists but has empty contents you will receive a system reminder warning in "
         "place of file contents.";
}

nlohmann::json ReadParameters() {
  return {
      {"type", "object"},
      {"properties",
       {
           {"file_path", {{"type", "string"}, {"description", "The path to the file to read (must be absolute)"}}},
           {"offset",
            {{"type", "number"},
             {"description",
              "The line number to start reading from. Only provide if the file is too large to read at once"}}},
           {"limit",
            {{"type", "number"},
             {"description", "The number of lines to read. Only provide if the file is too large to read at once."}}},
       }},
      {"required", {"file_path"}},
  };
}

ToolRegistry::ToolResult TextResult(std::string text) {
  ToolRegistry::ToolResult result;
  result.content.push_back(TextBlock{std::move(text)});
  return result;
}

ToolRegistry::ToolResult RunRead(const ToolRegistry::ToolContext& context, const nlohmann::json& arguments) {
  if (!arguments.is_object() || !arguments.contains("file_path")) {
    throw std::runtime_error("Missing required parameter: file_path");
  }
  const std::string display = arguments.at("file_path").get<std::string>();
  const fs::path given(display);
  if (!given.has_root_directory()) throw std::runtime_error("file_path must be an absolute path: " + display);
  const fs::path path = given.lexically_normal();

  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec || !fs::exists(status)) throw std::runtime_error("File not found: " + display);
  if (fs::is_directory(status)) throw std::runtime_error("Cannot read directory with Read: " + display);

  file_tool::ValidateReadableRegularFile(path, display);
  file_tool::ValidateFileOperationSize(path, display, "read");

  if (std::optional<std::string> mime = file_tool::DetectImageMimeType(path)) {
    file_tool::ClearFileReadState(context.file_read_state, path);
    ToolRegistry::ToolResult result;
    result.content.push_back(ImageBlock{path.string(), *mime, path.filename().string()});
    return result;
  }

  ReadFileRangeOptions options;
  options.offset = common::parse_positive_int_json_param(arguments, "offset", 1);
  if (arguments.contains("limit")) options.limit = common::parse_positive_int_json_param(arguments, "limit", 1);
  options.capture_content = !arguments.contains("offset") && !arguments.contains("limit");

  if (file_tool::IsFileReadUnchanged(context, path, options.offset, options.limit)) return TextResult(kUnchangedText);

  file_tool::ClearFileReadState(context.file_read_state, path);
  file_tool::ValidateReadableTextFile(path, display);
  file_tool::ReadFileRangeResult read = file_tool::ReadFileTextInRange(path, display, context, options);
  file_tool::RecordFileReadState(context, path, std::move(read.content), read.encoding, read.has_bom, read.line_ending,
                                 options.offset, options.limit);

  if (!read.has_content) return TextResult("[system reminder] File exists but has empty contents.");
  if (read.text.empty()) {
    return TextResult("[No content: offset " + std::to_string(options.offset) + " is past end of file with " +
                      std::to_string(read.total_lines) + " lines.]");
  }
  if (options.limit) {
    const int64_t next = static_cast<int64_t>(options.offset) + *options.limit;
    if (next <= read.total_lines) {
      read.text += "\n\n[Read output truncated: showing lines " + std::to_string(options.offset) + "-" +
                   std::to_string(next - 1) + " of " + std::to_string(read.total_lines) + ". Call Read with offset " +
                   std::to_string(next) + " to continue.]";
    }
  }
  return TextResult(std::move(read.text));
}

}  // namespace

void RegisterReadTool(ToolRegistry& registry) {
  registry.register_tool("Read", ReadDescription(), ReadParameters(), RunRead, /*user_response=*/false,
                         /*deferred=*/false, /*result_size_limit=*/-1);
}

}  // namespace borvik
